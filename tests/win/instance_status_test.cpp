// The status channel of the registered instance across real processes: the answer built on the
// instance's main thread, the line that says who runs it, the pipe's security descriptor, clients
// that connect and do not read, a main thread that is busy, and a channel Windows will not open.

#include "check.h"
#include "child_process.h"
#include "object_security.h"
#include "platform/native_instance_slot.h"
#include "service_member.h"

#define SECURITY_WIN32
#include <secext.h>

#include <string>
#include <vector>

namespace bathsrv::wintest {

namespace {

constexpr DWORD kWaitMs = 30'000;
using Outcome = platform::InstanceStatusReply::Outcome;

std::string slotName(const char* tag)
{
    return std::string("bathsrv-status-test-") + tag + "-" + std::to_string(GetCurrentProcessId());
}

std::string pipeName(const std::string& slot) { return "\\\\.\\pipe\\bathsrv-status-" + slot; }

std::wstring reportFile(const char* tag)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"bathsrv-status-" + wide(tag) + L"-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
}

// A client of the channel as any program may be: opened for reading, waiting for a free
// instance; INVALID_HANDLE_VALUE when it could not be opened within the time.
HANDLE openClient(const std::string& pipe)
{
    const ULONGLONG deadline = GetTickCount64() + kWaitMs;
    for (;;) {
        HANDLE client = CreateFileA(pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY || GetTickCount64() >= deadline)
            return client;
        WaitNamedPipeA(pipe.c_str(), 1000);
    }
}

std::string readToEnd(HANDLE client)
{
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(client, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

// "DOMAIN\name" of this program's user, as Windows names it for logons. secur32 is loaded only
// here: loading it starts the sockets library in Wine, which the local-address checks must not
// find started.
std::string ownAccount()
{
    using GetUserNameExFunction = BOOLEAN(WINAPI*)(EXTENDED_NAME_FORMAT, LPWSTR, PULONG);
    HMODULE secur32 = LoadLibraryW(L"secur32.dll");
    const auto getUserNameEx =
        secur32 ? reinterpret_cast<GetUserNameExFunction>(reinterpret_cast<void*>(GetProcAddress(secur32, "GetUserNameExW")))
                : nullptr;
    wchar_t name[512];
    ULONG length = 512;
    return getUserNameEx && getUserNameEx(NameSamCompatible, name, &length) ? utf8(std::wstring(name, length))
                                                                            : std::string("?");
}

std::string ownSession()
{
    DWORD session = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? std::to_string(session) : std::string("?");
}

void noChannelNoInstance()
{
    note("no registered instance: no channel, nothing runs");
    const platform::InstanceStatusReply reply = platform::queryInstanceStatus(slotName("none"), 2'000);
    WCHECK_EQ(int(reply.outcome), int(Outcome::NoInstance));
    WCHECK_EQ(reply.text, std::string());
}

void answeredOnTheMainThread()
{
    note("the registered instance answers, from its main thread; the channel says who runs it");
    const std::string slot = slotName("answer");
    ServiceMember member(slot, reportFile("answer"));
    WCHECK(member.waitUntilRegistered(kWaitMs));

    const platform::InstanceStatusReply reply = platform::queryInstanceStatus(slot, 10'000);
    WCHECK_EQ(int(reply.outcome), int(Outcome::Answered));
    WCHECK_EQ(reply.text, std::string("{\"answered_on\":\"main thread\"}"));

    HANDLE client = openClient(pipeName(slot));
    WCHECK(client != INVALID_HANDLE_VALUE);
    WCHECK_EQ(daclOf(client), std::string("D:P(D;;GA;;;NU)(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;OW)(A;;FR;;;AU)"));
    WCHECK_EQ(readToEnd(client), "bathsrv\t" + std::to_string(member.process().processId()) + "\t" + ownSession() + "\t"
                                     + ownAccount() + "\n{\"answered_on\":\"main thread\"}");
    CloseHandle(client);

    note("the instance ends; its channel goes with it");
    member.quit();
    WCHECK(member.process().waitForExit(kWaitMs));
    WCHECK_EQ(member.process().exitCode(), DWORD(kMemberRegistered));
    WCHECK_EQ(int(platform::queryInstanceStatus(slot, 2'000).outcome), int(Outcome::NoInstance));
}

void clientsThatDoNotRead()
{
    note("clients that connect and never read, or read a little, or leave at once, hold nothing up");
    const std::string slot = slotName("silent");
    ServiceMember member(slot, reportFile("silent"));
    WCHECK(member.waitUntilRegistered(kWaitMs));
    std::vector<HANDLE> clients;
    for (int i = 0; i < 12; ++i)
        clients.push_back(openClient(pipeName(slot)));
    for (HANDLE client : clients)
        WCHECK(client != INVALID_HANDLE_VALUE);
    char first[8] = {};
    DWORD got = 0;
    WCHECK(ReadFile(clients[0], first, 7, &got, nullptr));
    WCHECK_EQ(std::string(first, got), std::string("bathsrv"));
    CloseHandle(openClient(pipeName(slot)));

    for (int round = 0; round < 3; ++round) {
        const platform::InstanceStatusReply reply = platform::queryInstanceStatus(slot, 10'000);
        WCHECK_EQ(int(reply.outcome), int(Outcome::Answered));
        WCHECK_EQ(reply.text, std::string("{\"answered_on\":\"main thread\"}"));
    }
    for (HANDLE client : clients) {
        if (client != INVALID_HANDLE_VALUE)
            CloseHandle(client);
    }
    member.quit();
    WCHECK(member.process().waitForExit(kWaitMs));
    WCHECK_EQ(member.process().exitCode(), DWORD(kMemberRegistered));
}

void busyMainThread()
{
    note("a main thread held up (a long billing pass) leaves the asker without an answer, then answers again");
    const std::string slot = slotName("busy");
    ServiceMember member(slot, reportFile("busy"), 6'000);
    WCHECK(member.waitUntilRegistered(kWaitMs));
    member.stall();
    Sleep(300);
    const platform::InstanceStatusReply stalled = platform::queryInstanceStatus(slot, 2'000);
    WCHECK_EQ(int(stalled.outcome), int(Outcome::NoAnswer));
    WCHECK_EQ(stalled.text, std::string());
    const platform::InstanceStatusReply after = platform::queryInstanceStatus(slot, 15'000);
    WCHECK_EQ(int(after.outcome), int(Outcome::Answered));
    WCHECK_EQ(after.text, std::string("{\"answered_on\":\"main thread\"}"));
    member.quit();
    WCHECK(member.process().waitForExit(kWaitMs));
    WCHECK_EQ(member.process().exitCode(), DWORD(kMemberRegistered));
}

void channelWindowsWillNotOpen()
{
    // A pipe of that name this process may not open for reading (here one that only takes data
    // in): Windows refuses the open, as it does for a network logon by the channel's DACL.
    note("a channel Windows does not let this process open reads as denied");
    const std::string slot = slotName("denied");
    HANDLE inbound = CreateNamedPipeA(pipeName(slot).c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 4096, 0, nullptr);
    WCHECK(inbound != INVALID_HANDLE_VALUE);
    const platform::InstanceStatusReply reply = platform::queryInstanceStatus(slot, 2'000);
    WCHECK_EQ(int(reply.outcome), int(Outcome::Denied));
    CloseHandle(inbound);
}

}  // namespace

int runInstanceStatusTests()
{
    noChannelNoInstance();
    answeredOnTheMainThread();
    clientsThatDoNotRead();
    busyMainThread();
    channelWindowsWillNotOpen();
    return exitCode();
}

}  // namespace bathsrv::wintest
