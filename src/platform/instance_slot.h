#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bathsrv::platform {

// The operating system's side of the single-instance guard: a named slot that lives as long as
// some process holds it. The first process to register in it is the running instance; a later
// start that finds it taken asks that instance to restore its window and ends.
//
// Windows: a 4-byte named file mapping on the paging file holding the registered instance's
// application window; the restore request is WM_SYSCOMMAND/SC_RESTORE sent to that window, after
// which the last active window it owns (see setWindowOwner in window_owner.h: the main window, or
// a modal dialog open on it) is brought to the foreground.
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

    // True: another process holds the slot and has been asked to restore its window (the caller
    // ends). False: this process is now the registered instance, or the slot is not open.
    // Linux: waits at most about two seconds for the running instance to take the request.
    bool isSecondInstance(std::uint32_t applicationWindow);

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
    // Windows: status requests do not exist; the source is never asked.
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
        Unsupported, // this system has no channel for status requests (Windows)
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
    };
    Outcome outcome = Outcome::NoInstance;
};

// Asks the instance registered in the slot `name` to quit and waits at most `timeoutMs` for
// its process to end. Never registers this process and never raises.
InstanceQuitReply requestInstanceQuit(const std::string& name, int timeoutMs);

// Asks the instance registered in the slot `name` for its status, waiting at most `timeoutMs`
// for the answer. Never registers this process and never raises.
InstanceStatusReply queryInstanceStatus(const std::string& name, int timeoutMs);

}  // namespace bathsrv::platform
