/*
 * Runs one start of the service as a child process and lets a test steer it through named events.
 * The constructor creates the events and passes their names on the child's command line, where
 * runServiceMember opens them again. The child either signals that it registered and pumps
 * messages until quit is set, or leaves its finding in the report file and exits. The test
 * therefore waits for registration, or for the exit before it reads the report.
 */
#include "service_member.h"

#include "platform/native_instance_slot.h"

#include <atomic>
#include <cstdio>
#include <cwchar>

namespace bathsrv::wintest {

namespace {

std::wstring eventName(const wchar_t* role)
{
    static std::atomic<int> counter{0};
    // In process 1234 the first member's names end in registered_1234_1, quit_1234_2 and
    // stall_1234_3, so members and parallel test programs do not share events.
    return L"bathsrv_member_" + std::wstring(role) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_"
        + std::to_wstring(++counter);
}

// Manual reset: a set event stays set through repeated waits until ResetEvent.
HANDLE namedEvent(const std::wstring& name) { return CreateEventW(nullptr, TRUE, FALSE, name.c_str()); }

void writeReport(const wchar_t* path, const std::string& text)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

ServiceMember::ServiceMember(const std::string& slotName, const std::wstring& reportFile, DWORD stallMs)
    : m_reportFile(reportFile)
{
    const std::wstring registered = eventName(L"registered");
    const std::wstring quitName = eventName(L"quit");
    const std::wstring stallName = eventName(L"stall");
    m_registered = namedEvent(registered);
    m_quit = namedEvent(quitName);
    m_stall = namedEvent(stallName);
    // A report left by an earlier run would otherwise pass for this member's.
    DeleteFileW(reportFile.c_str());
    // The order must match the argv indexes in runServiceMember. Only the report path is quoted,
    // so a slot name with a space would shift the arguments.
    m_process = std::make_unique<ChildProcess>(ownExecutable(), L"service-member " + wide(slotName) + L" " + registered
                                                   + L" " + quitName + L" " + stallName + L" "
                                                   + std::to_wstring(stallMs) + L" \"" + reportFile + L"\"");
}

ServiceMember::~ServiceMember()
{
    m_process.reset();
    for (HANDLE event : {m_registered, m_quit, m_stall}) {
        if (event)
            CloseHandle(event);
    }
}

bool ServiceMember::waitUntilRegistered(DWORD milliseconds)
{
    // An exited child ends the wait early; the second check then tells registration from exit.
    return waitUntil([this] { return WaitForSingleObject(m_registered, 0) == WAIT_OBJECT_0 || m_process->hasExited(); },
                     milliseconds)
        && WaitForSingleObject(m_registered, 0) == WAIT_OBJECT_0;
}

std::string ServiceMember::report() const
{
    HANDLE file = CreateFileW(m_reportFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    char buffer[1024];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    // A failed read leaves got at 0 and gives an empty string; longer reports are cut at 1024
    // bytes.
    return std::string(buffer, got);
}

// service-member SLOT REGISTERED QUIT STALL STALL_MS REPORT_FILE
int runServiceMember(int argc, wchar_t** argv)
{
    if (argc != 8)
        return kMemberBadArguments;
    HANDLE registered = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
    HANDLE stall = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, argv[5]);
    const DWORD stallMs = DWORD(std::wcstoul(argv[6], nullptr, 10));
    const wchar_t* reportFile = argv[7];
    if (!registered || !quit || !stall)
        return kMemberBadArguments;

    const DWORD mainThread = GetCurrentThreadId();
    platform::NativeInstanceSlot slot(utf8(argv[2]), [] {});
    slot.setStatusSource([mainThread] {
        return GetCurrentThreadId() == mainThread ? std::string(kMainThreadAnswer)
                                                  : std::string("{\"answered_on\":\"another thread\"}");
    });
    slot.open();
    const std::uint32_t window = slot.applicationWindow();
    if (window == 0)
        return kMemberNoWindow;
    if (slot.isSecondInstance(window)) {
        // No value here means the other copy is in this session.
        const std::optional<platform::RunningCopy> other = slot.runningElsewhere();
        if (!other) {
            writeReport(reportFile, "second");
            return kMemberSecond;
        }
        writeReport(reportFile, "elsewhere\t" + std::to_string(other->processId) + "\t"
                                    + std::to_string(other->sessionId) + "\t" + other->user);
        return kMemberElsewhere;
    }
    SetEvent(registered);

    // The program's message loop; a stall keeps the thread from it, as a long billing pass would.
    const HANDLE waits[2] = {quit, stall};
    for (;;) {
        // With both events set the lower index wins, so quit goes before stall. Window messages
        // return WAIT_OBJECT_0 + 2.
        const DWORD woken = MsgWaitForMultipleObjects(2, waits, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
            break;
        if (woken == WAIT_OBJECT_0 + 1) {
            Sleep(stallMs);
            // Without this the loop would stall again at once. A stall set during the sleep is
            // cleared too.
            ResetEvent(stall);
            continue;
        }
        MSG message;
        // Empty the queue: the next wait does not wake for messages already seen but left in it.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    slot.close();
    return kMemberRegistered;
}

}  // namespace bathsrv::wintest
