#pragma once

// The parts of the Windows instance slot that instance_slot_win.cpp (the slot, its window and
// the guard of the PC) and instance_status_win.cpp (the status channel) share.

#include "platform/native_instance_slot.h"

#include <windows.h>

#include <deque>
#include <mutex>

namespace bathsrv::platform {

// Posted to the slot's application window when connected status clients wait for their answer.
constexpr UINT kStatusWaitingMessage = WM_APP + 0x2A;

// The object names that belong to the slot `slotName` (see instance_slot.h).
std::string statusPipeName(const std::string& slotName);
std::string serviceGuardName(const std::string& slotName);

// Asks the copy serving the status channel of `slotName` who it is, waiting at most `timeoutMs`
// (also for a channel that does not exist yet: the copy may be starting). Fields it could not
// learn stay unknown.
RunningCopy askWhoRuns(const std::string& slotName, int timeoutMs);

// The server end of the status channel, for the registered instance. A thread of its own takes
// the clients and writes each, at once, the line that says who runs the service; the status is
// written on the thread of `window` when it handles kStatusWaitingMessage (answerWaiting), so it
// is built between the service's other work. No client can hold either thread: nothing is read
// from clients, every write goes into the pipe's buffer or is given up at once, and the server's
// end is closed after the answer (what the client has not read yet stays readable).
class StatusPipeServer final {
public:
    // Creates the channel's first instance at once, so that the channel exists when this returns,
    // and starts the thread. listening() is false when the first instance could not be made (the
    // name is taken): there is then no channel.
    StatusPipeServer(const std::string& pipeName, HWND window);
    ~StatusPipeServer();  // stops the thread; clients still waiting are closed unanswered
    StatusPipeServer(const StatusPipeServer&) = delete;
    StatusPipeServer& operator=(const StatusPipeServer&) = delete;

    bool listening() const { return m_thread != nullptr; }

    // On the window's thread: asks `source` once and writes its answer to every waiting client.
    void answerWaiting(const std::function<std::string()>& source);

private:
    static DWORD WINAPI run(void* server);
    void serve(HANDLE firstInstance);
    void queue(HANDLE client);

    std::string m_pipeName;
    HANDLE m_firstInstance = nullptr;  // the thread's from its start
    std::string m_identity;
    HWND m_window;
    HANDLE m_stop = nullptr;
    HANDLE m_thread = nullptr;
    std::mutex m_lock;
    std::deque<HANDLE> m_waiting;  // connected clients that wait for the status
    bool m_posted = false;         // a kStatusWaitingMessage is on its way
};

struct NativeInstanceSlot::State {
    std::string name;
    std::function<void()> onRestore;
    std::function<void()> onQuit;
    std::function<std::string()> statusSource;
    HANDLE mapping = nullptr;
    void* view = nullptr;
    HWND window = nullptr;
    HANDLE guard = nullptr;  // the global mutex, owned while registered
    std::unique_ptr<StatusPipeServer> statusServer;
    std::optional<RunningCopy> elsewhere;
    bool registered = false;

    volatile LONG* slot() const { return static_cast<volatile LONG*>(view); }
};

}  // namespace bathsrv::platform
