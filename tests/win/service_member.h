#pragma once

// A start of the service as the status and guard tests need it: a separate process (this program
// with the argument "service-member") that opens an instance slot and either registers in it,
// answers status requests from its message loop and runs until told to quit, or ends as a later
// start does.

#include "child_process.h"

#include <memory>
#include <string>

namespace bathsrv::wintest {

// Exit codes of a member.
enum ServiceMemberExit : DWORD {
    kMemberSecond = 2,       // handed over to the copy registered in this session
    kMemberElsewhere = 3,    // the service runs in another session; the report file says who
    kMemberBadArguments = 6,
    kMemberNoWindow = 7,
    kMemberRegistered = 100,  // registered, answered, and ended when told
};

// What a registered member answers a status request with, built on the thread that runs its
// message loop.
constexpr char kMainThreadAnswer[] = "{\"answered_on\":\"main thread\"}";

// A member started by a test, with its own events: "registered" (set once it runs as the
// registered instance), "quit" (set by the test to end it) and "stall" (set by the test: the
// member's main thread then sleeps for `stallMs`, answering nothing, and clears it). A member
// that ends as a later start writes "second" or "elsewhere\t<process>\t<session>\t<user>" into
// `reportFile`.
class ServiceMember {
public:
    ServiceMember(const std::string& slotName, const std::wstring& reportFile, DWORD stallMs = 0);
    ~ServiceMember();
    ServiceMember(const ServiceMember&) = delete;
    ServiceMember& operator=(const ServiceMember&) = delete;

    ChildProcess& process() { return *m_process; }
    bool waitUntilRegistered(DWORD milliseconds);
    void quit() { SetEvent(m_quit); }
    void stall() { SetEvent(m_stall); }
    // Once the member has ended: what it wrote into its report file.
    std::string report() const;

private:
    std::wstring m_reportFile;
    HANDLE m_registered = nullptr;
    HANDLE m_quit = nullptr;
    HANDLE m_stall = nullptr;
    std::unique_ptr<ChildProcess> m_process;
};

}  // namespace bathsrv::wintest
