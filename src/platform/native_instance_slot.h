#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bathsrv::platform {

// The operating system's side of the single-instance guard: a named slot that lives as long as
// some process holds it. The first process to register in it is the running instance; a later
// start that finds it taken asks that instance to restore its window and ends.
//
// Windows: a 4-byte named file mapping on the paging file holding the registered instance's
// application window; the restore request is WM_SYSCOMMAND/SC_RESTORE sent to that window, after
// which the last active window it owns (see setWindowOwner in window_owner.h: the main window, or
// a modal dialog open on it) is brought to the foreground. The mapping lives in the session's own
// namespace; one service per PC, across sessions, is kept by a mutex in the global namespace,
// "Global\bathsrv-service-<name>", which the registered instance owns while it runs (Windows
// releases it, abandoned, when its owner dies). Its DACL "D:P(A;;0x100001;;;AU)" lets every
// authenticated user of the PC open it for SYNCHRONIZE and MUTEX_MODIFY_STATE, so a start in any
// session finds it. The registered instance also serves its status on the named pipe
// "\\.\pipe\bathsrv-status-<name>" (in both names a backslash of <name> becomes '_'): outbound
// only, remote clients rejected, DACL
// "D:P(D;;GA;;;NU)(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;OW)(A;;FR;;;AU)" (network logons denied; the
// service's own user, administrators and the system full access; every other authenticated user
// of the PC read access). A client reads, without sending anything, one line
// "bathsrv\t<process id>\t<session id>\t<DOMAIN\user>\n" (UTF-8), then the status text, and
// then the pipe's end; the line is written when the client connects, the status from the
// registering thread's message loop.
// Linux: a lock file held with flock() for the life of the registered process (the kernel drops
// it when the process dies, even by SIGKILL) and a Unix stream socket beside it on which the
// registered process takes requests. A request is one line: "restore\n" (answered by one
// byte), "status\n" (answered by the status text, then the connection closes) or "quit\n" (answered by
// one byte once the quit handler has been asked). The socket file is open to every user; the
// peer's credentials decide: restore and quit for the same user only, status for the same user
// or root, and every other process reads "refused: ...\n".
// A quit request asks the registered instance to end the way its own exit does. Windows: a
// WM_CLOSE posted to its application window.
//
// Not thread-safe; use from the thread that runs the program's event loop.
// Who runs the service, as far as a later start could learn it from the running copy.
struct RunningCopy {
    unsigned long processId = 0;  // 0: unknown
    long sessionId = -1;          // -1: unknown
    std::string user;             // "DOMAIN\\name" in UTF-8; empty: unknown
};

class NativeInstanceSlot final {
public:
    // `name` in the system's narrow encoding. `onRestore` runs on the registering thread, once
    // per restore request of a later start, before that start gets its answer.
    NativeInstanceSlot(std::string name, std::function<void()> onRestore);
    ~NativeInstanceSlot();  // close()
    NativeInstanceSlot(const NativeInstanceSlot&) = delete;
    NativeInstanceSlot& operator=(const NativeInstanceSlot&) = delete;

    // Opens the named slot, creating it when no process holds it. Never reports failure: when the
    // slot cannot be made, isOpen() stays false and isSecondInstance() answers false.
    void open();
    bool isOpen() const;

    // The window a later start restores, as a plain 32-bit handle value. Windows: a hidden
    // top-level window made on the calling thread at the first call (0 when it cannot be made).
    // Linux: 0, requests arrive on requestDescriptor().
    std::uint32_t applicationWindow();

    // True: another process holds the slot and has been asked to restore its window, or (Windows)
    // a copy in another session of this PC holds the global mutex (runningElsewhere() then says
    // who); the caller ends either way. False: this process is now the registered instance, or
    // the slot is not open.
    // Linux: waits at most about two seconds for the running instance to take the request.
    // Windows: a start that finds the global mutex held waits up to a second for the holder to
    // show up in this session's slot, then up to two seconds for it to say who it is.
    bool isSecondInstance(std::uint32_t applicationWindow);

    // Set when the last isSecondInstance answered true because the service runs in another
    // session of this PC; unset after a hand-over within the session. Linux: always unset.
    std::optional<RunningCopy> runningElsewhere() const;

    // Linux: a descriptor that turns readable when a later start waits for an answer; -1 when
    // this process is not the registered instance. Windows: always -1 (the request is a window
    // message, dispatched by the thread's message loop).
    int requestDescriptor() const;

    // Linux: answers every waiting request, calling onRestore once for each restore request.
    // Windows: does nothing.
    void serveRequests();

    // Runs on the registering thread when a later process asks this instance to quit
    // (requestInstanceQuit). Unset: quit requests are taken and nothing happens.
    void setQuitHandler(std::function<void()> onQuit);

    // What a status request is answered with, asked on the registering thread for each request
    // of a permitted process. Unset, or an empty answer: the request is closed unanswered.
    // Windows: asked by the application window when it handles waiting clients; every client
    // waiting at that moment gets the same answer.
    void setStatusSource(std::function<std::string()> source);

    // Gives the slot up; the slot itself ceases to exist with the last process that holds it.
    // Safe to call more than once.
    void close();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

struct InstanceStatusReply {
    enum class Outcome {
        Answered,    // `text` holds the running instance's status
        NoInstance,  // no instance runs in the slot
        Refused,     // the running instance belongs to another user; `text` holds its words
        NoAnswer,    // an instance runs but did not answer within the time allowed
        Denied,      // the system does not let this process open the channel (Windows: the
                     // pipe's DACL, e.g. a network logon)
    };
    Outcome outcome = Outcome::NoInstance;
    std::string text;
};

struct InstanceQuitReply {
    enum class Outcome {
        Ended,       // the instance was asked to quit and its process has ended
        NoInstance,  // no instance runs in the slot
        Refused,     // the running instance belongs to another user
        NoAnswer,    // asked, but its process had not ended when the time ran out
        // None runs in this session, but the service runs on this PC in another one (Windows),
        // which a request from here cannot end.
        RunsElsewhere,
    };
    Outcome outcome = Outcome::NoInstance;
    RunningCopy elsewhere;  // RunsElsewhere: what that copy said of itself
};

// Asks the instance registered in the slot `name` to quit and waits at most `timeoutMs` for
// its process to end. Never registers this process and never raises.
InstanceQuitReply requestInstanceQuit(const std::string& name, int timeoutMs);

// Asks the instance registered in the slot `name` for its status, waiting at most `timeoutMs`
// for the answer. Never registers this process and never raises.
InstanceStatusReply queryInstanceStatus(const std::string& name, int timeoutMs);

}  // namespace bathsrv::platform
