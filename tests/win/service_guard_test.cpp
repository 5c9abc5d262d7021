// One service per PC, across sessions: the global mutex the registered instance owns. Wine has a
// single session, so "another session's copy" is this test program holding the mutex (and
// serving the line that says who it is) while this session's slot stays empty, as it is for a
// start in a session where the service does not run.

#include "check.h"
#include "child_process.h"
#include "object_security.h"
#include "service_member.h"

#include <sddl.h>

#include <string>

namespace bathsrv::wintest {

namespace {

constexpr DWORD kWaitMs = 30'000;

std::string slotName(const char* tag)
{
    return std::string("bathsrv-guard-test-") + tag + "-" + std::to_string(GetCurrentProcessId());
}

std::string guardName(const std::string& slot) { return "Global\\bathsrv-service-" + slot; }

std::wstring reportFile(const char* tag)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"bathsrv-guard-" + wide(tag) + L"-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
}

// The value in this session's slot `slot` as another process sees it; -1 when it cannot be read.
long long slotValue(HANDLE mapping)
{
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4);
    if (!view)
        return -1;
    const long long value = *static_cast<const volatile std::uint32_t*>(view);
    UnmapViewOfFile(view);
    return value;
}

// Answers every client of the status channel `pipe` with `line` and closes, as a copy of the
// service in another session would begin its answer.
class IdentityServer {
public:
    IdentityServer(const std::string& pipe, std::string line) : m_pipe(pipe), m_line(std::move(line))
    {
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, &IdentityServer::run, this, 0, nullptr);
    }
    ~IdentityServer()
    {
        SetEvent(m_stop);
        // Wakes a ConnectNamedPipe that waits.
        CloseHandle(CreateFileA(m_pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        WaitForSingleObject(m_thread, kWaitMs);
        CloseHandle(m_thread);
        CloseHandle(m_stop);
    }
    IdentityServer(const IdentityServer&) = delete;
    IdentityServer& operator=(const IdentityServer&) = delete;

private:
    static DWORD WINAPI run(void* self)
    {
        auto* server = static_cast<IdentityServer*>(self);
        while (WaitForSingleObject(server->m_stop, 0) == WAIT_TIMEOUT) {
            HANDLE pipe = CreateNamedPipeA(server->m_pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE,
                                           PIPE_UNLIMITED_INSTANCES, 4096, 0, 0, nullptr);
            if (pipe == INVALID_HANDLE_VALUE)
                return 1;
            if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
                DWORD written = 0;
                WriteFile(pipe, server->m_line.data(), DWORD(server->m_line.size()), &written, nullptr);
                FlushFileBuffers(pipe);
            }
            CloseHandle(pipe);
        }
        return 0;
    }

    std::string m_pipe;
    std::string m_line;
    HANDLE m_stop = nullptr;
    HANDLE m_thread = nullptr;
};

void guardOwnedWhileRegistered()
{
    note("the registered instance owns the guard of the PC, which every local user may open, and releases it at its end");
    const std::string slot = slotName("owned");
    ServiceMember member(slot, reportFile("owned"));
    WCHECK(member.waitUntilRegistered(kWaitMs));
    HANDLE guard = OpenMutexA(READ_CONTROL | SYNCHRONIZE, FALSE, guardName(slot).c_str());
    WCHECK(guard != nullptr);
    WCHECK_EQ(daclOf(guard), std::string("D:P(A;;0x100001;;;AU)"));
    WCHECK_EQ(WaitForSingleObject(guard, 0), DWORD(WAIT_TIMEOUT));

    note("a second start in the same session still hands over to the registered instance");
    ServiceMember second(slot, reportFile("owned-second"));
    WCHECK(second.process().waitForExit(kWaitMs));
    WCHECK_EQ(second.process().exitCode(), DWORD(kMemberSecond));
    WCHECK_EQ(second.report(), std::string("second"));

    member.quit();
    WCHECK(member.process().waitForExit(kWaitMs));
    WCHECK_EQ(member.process().exitCode(), DWORD(kMemberRegistered));
    // Released, not abandoned: the instance gave it up as it ended.
    WCHECK_EQ(WaitForSingleObject(guard, 0), DWORD(WAIT_OBJECT_0));
    ReleaseMutex(guard);
    CloseHandle(guard);
}

void copyInAnotherSession()
{
    note("a copy in another session holds the guard: the start says who runs it and ends unregistered");
    const std::string slot = slotName("elsewhere");
    // This session's slot, kept open here so that it can be read after the start has ended.
    HANDLE local = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, slot.c_str());
    WCHECK(local != nullptr);
    HANDLE guard = CreateMutexA(nullptr, TRUE, guardName(slot).c_str());
    WCHECK(guard != nullptr);
    {
        IdentityServer identity("\\\\.\\pipe\\bathsrv-status-" + slot, "bathsrv\t4242\t2\tOFFICE\\carol\n");
        ServiceMember start(slot, reportFile("elsewhere"));
        WCHECK(start.process().waitForExit(kWaitMs));
        WCHECK_EQ(start.process().exitCode(), DWORD(kMemberElsewhere));
        WCHECK_EQ(start.report(), std::string("elsewhere\t4242\t2\tOFFICE\\carol"));
        WCHECK_EQ(slotValue(local), 0LL);
    }

    note("the copy in the other session has no channel (yet): the start still ends, who runs it unknown");
    ServiceMember unknown(slot, reportFile("unknown"));
    WCHECK(unknown.process().waitForExit(kWaitMs));
    WCHECK_EQ(unknown.process().exitCode(), DWORD(kMemberElsewhere));
    WCHECK_EQ(unknown.report(), std::string("elsewhere\t0\t-1\t"));

    note("that copy ends: the next start runs");
    ReleaseMutex(guard);
    CloseHandle(guard);
    ServiceMember next(slot, reportFile("after-elsewhere"));
    WCHECK(next.waitUntilRegistered(kWaitMs));
    next.quit();
    WCHECK(next.process().waitForExit(kWaitMs));
    WCHECK_EQ(next.process().exitCode(), DWORD(kMemberRegistered));
    CloseHandle(local);
}

void guardThisUserMayNotOpen()
{
    note("a guard that exists but may not be opened counts as held: the start ends");
    const std::string slot = slotName("closed");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    WCHECK(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(D;;GA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE guard = CreateMutexA(&attributes, FALSE, guardName(slot).c_str());
    WCHECK(guard != nullptr);
    ServiceMember start(slot, reportFile("closed"));
    WCHECK(start.process().waitForExit(kWaitMs));
    WCHECK_EQ(start.process().exitCode(), DWORD(kMemberElsewhere));
    WCHECK_EQ(start.report(), std::string("elsewhere\t0\t-1\t"));
    CloseHandle(guard);
    LocalFree(descriptor);
}

void killedCopyNeverBlocks()
{
    note("a copy killed while it holds the guard leaves it abandoned; the next start takes it and runs");
    const std::string slot = slotName("killed");
    ServiceMember killed(slot, reportFile("killed"));
    WCHECK(killed.waitUntilRegistered(kWaitMs));
    // Held open here, so the mutex outlives its owner and is found abandoned.
    HANDLE guard = OpenMutexA(SYNCHRONIZE, FALSE, guardName(slot).c_str());
    WCHECK(guard != nullptr);
    killed.process().kill();
    WCHECK(killed.process().hasExited());

    ServiceMember next(slot, reportFile("after-kill"));
    WCHECK(next.waitUntilRegistered(kWaitMs));
    WCHECK_EQ(WaitForSingleObject(guard, 0), DWORD(WAIT_TIMEOUT));
    next.quit();
    WCHECK(next.process().waitForExit(kWaitMs));
    WCHECK_EQ(next.process().exitCode(), DWORD(kMemberRegistered));
    CloseHandle(guard);
}

}  // namespace

int runServiceGuardTests()
{
    guardOwnedWhileRegistered();
    copyInAnotherSession();
    guardThisUserMayNotOpen();
    killedCopyNeverBlocks();
    return exitCode();
}

}  // namespace bathsrv::wintest
