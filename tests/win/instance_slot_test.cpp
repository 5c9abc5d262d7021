// The single-instance slot across real processes: every member below is a separate start of
// this program that opens the slot, as the service program does at its start.

#include "check.h"
#include "object_security.h"
#include "child_process.h"
#include "platform/native_instance_slot.h"
#include "platform/window_owner.h"

#include <aclapi.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace bathsrv::wintest {

namespace {

constexpr char kSlotName[] = "{CAF49BBB-AF40-4FDE-3333-E1D5AEB5BBBF}";
constexpr DWORD kWaitMs = 30'000;

// Exit codes of a member. A member that registered exits with kRegistered + the number of
// restore requests it handled.
enum MemberExit : DWORD {
    kSecond = 2,
    kStoredValueDiffers = 3,
    kSlotNotOpen = 4,
    kNoWindow = 5,
    kBadArguments = 6,
    kNotOwned = 7,
    kNotInFront = 8,
    kNotLastActive = 9,
    kElsewhereBefore = 10,
    kRegistered = 100,
    kBroughtForward = 150,
};

// The value in the slot as another process sees it, read straight from the named block; -1
// when the block does not exist.
long long storedValue()
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kSlotName);
    if (!mapping)
        return -1;
    long long value = -1;
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4)) {
        value = *static_cast<const volatile std::uint32_t*>(view);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return value;
}

std::wstring eventName(const wchar_t* role, int index)
{
    return L"bathsrv_slot_test_" + std::wstring(role) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_"
        + std::to_wstring(index);
}

// A member started by the test, with its own "registered" event and the shared "quit" event.
struct Member {
    HANDLE registered = nullptr;
    std::unique_ptr<ChildProcess> process;

    Member(int index, const std::wstring& quitName, long long expectedStored, const wchar_t* mode = L"slot-member")
    {
        const std::wstring registeredName = eventName(L"registered", index);
        registered = CreateEventW(nullptr, TRUE, FALSE, registeredName.c_str());
        process = std::make_unique<ChildProcess>(ownExecutable(), std::wstring(mode) + L" " + registeredName + L" "
                                                     + quitName + L" " + std::to_wstring(expectedStored));
    }
    ~Member()
    {
        process.reset();
        if (registered)
            CloseHandle(registered);
    }
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

    bool hasRegistered() const { return WaitForSingleObject(registered, 0) == WAIT_OBJECT_0; }
};

class QuitEvent {
public:
    explicit QuitEvent(int round) : m_name(eventName(L"quit", round)), m_handle(CreateEventW(nullptr, TRUE, FALSE, m_name.c_str())) {}
    ~QuitEvent() { CloseHandle(m_handle); }
    QuitEvent(const QuitEvent&) = delete;
    QuitEvent& operator=(const QuitEvent&) = delete;
    const std::wstring& name() const { return m_name; }
    void set() { SetEvent(m_handle); }

private:
    std::wstring m_name;
    HANDLE m_handle;
};

constexpr long long kDontCheck = -2;

// First start, second start, end of the first, next start.
void firstSecondAndNext()
{
    note("first start registers, second start finds it and asks it to restore");
    QuitEvent quitFirst(1);
    Member first(1, quitFirst.name(), 0);
    WCHECK(first.process->started());
    WCHECK(waitUntil([&] { return first.hasRegistered() || first.process->hasExited(); }, kWaitMs));
    WCHECK(first.hasRegistered());
    const long long window = storedValue();
    WCHECK(window > 0);

    Member second(2, quitFirst.name(), window);
    WCHECK(second.process->waitForExit(kWaitMs));
    WCHECK_EQ(second.process->exitCode(), DWORD(kSecond));
    WCHECK(!second.hasRegistered());
    WCHECK_EQ(storedValue(), window);

    note("the first instance ends; its slot goes with it");
    quitFirst.set();
    WCHECK(first.process->waitForExit(kWaitMs));
    WCHECK_EQ(first.process->exitCode(), DWORD(kRegistered + 1));
    WCHECK_EQ(storedValue(), -1LL);

    note("the next start opens the slot afresh and runs as the first instance");
    QuitEvent quitNext(2);
    Member next(3, quitNext.name(), 0);
    WCHECK(waitUntil([&] { return next.hasRegistered() || next.process->hasExited(); }, kWaitMs));
    WCHECK(next.hasRegistered());
    const long long nextWindow = storedValue();
    WCHECK(nextWindow > 0);
    quitNext.set();
    WCHECK(next.process->waitForExit(kWaitMs));
    WCHECK_EQ(next.process->exitCode(), DWORD(kRegistered));
}

// Starts at the same moment with no instance running: exactly one registers, the others ask it
// to restore and end.
void simultaneousStarts()
{
    constexpr int kStarts = 4;
    note("four starts at once: exactly one registers");
    QuitEvent quit(3);
    std::vector<std::unique_ptr<Member>> members;
    for (int i = 0; i < kStarts; ++i)
        members.push_back(std::make_unique<Member>(10 + i, quit.name(), kDontCheck));
    const auto settled = [&] {
        int ended = 0;
        int registered = 0;
        for (auto& m : members) {
            ended += m->process->hasExited() ? 1 : 0;
            registered += m->hasRegistered() ? 1 : 0;
        }
        return ended == kStarts - 1 && registered == 1;
    };
    WCHECK(waitUntil(settled, kWaitMs));
    quit.set();
    int registered = 0;
    int seconds = 0;
    for (auto& m : members) {
        WCHECK(m->process->waitForExit(kWaitMs));
        if (m->process->exitCode() == kSecond)
            ++seconds;
        else if (m->process->exitCode() >= kRegistered) {
            ++registered;
            WCHECK_EQ(m->process->exitCode(), DWORD(kRegistered + kStarts - 1));
        }
    }
    WCHECK_EQ(registered, 1);
    WCHECK_EQ(seconds, kStarts - 1);
}

// The registered instance shows its main window, owned by the slot's window, and, when asked,
// a modal dialog over it; then the user works in some other window. A second start must bring
// the dialog (or, without one, the main window) to the foreground.
void ownedWindowComesForward(bool withDialog)
{
    note(withDialog ? "second start brings the modal dialog over the owned main window forward"
                    : "second start brings the owned main window forward");
    QuitEvent quit(withDialog ? 5 : 4);
    Member first(withDialog ? 21 : 20, quit.name(), withDialog ? 1 : 0, L"owner-member");
    WCHECK(first.process->started());
    WCHECK(waitUntil([&] { return first.hasRegistered() || first.process->hasExited(); }, kWaitMs));
    WCHECK(first.hasRegistered());

    Member second(withDialog ? 23 : 22, quit.name(), kDontCheck);
    WCHECK(second.process->waitForExit(kWaitMs));
    WCHECK_EQ(second.process->exitCode(), DWORD(kSecond));

    quit.set();
    WCHECK(first.process->waitForExit(kWaitMs));
    WCHECK_EQ(first.process->exitCode(), DWORD(kBroughtForward));
}

LRESULT CALLBACK plainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND plainWindow(const wchar_t* title, DWORD style, HWND owner)
{
    static const wchar_t kClass[] = L"BathsrvSlotTestWindow";
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = plainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    RegisterClassW(&windowClass);  // fails harmlessly the second time
    return CreateWindowExW(0, kClass, title, style, 100, 100, 400, 300, owner, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

// The registered instance of ownedWindowComesForward: argv[4] is 1 with a modal dialog. Exit code
// kBroughtForward when, after the second start, the expected window is in front and is the last
// active one of the slot's window.
int runOwnerMember(int argc, wchar_t** argv)
{
    if (argc != 5)
        return kBadArguments;
    HANDLE registered = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    const bool withDialog = std::wcstoll(argv[4], nullptr, 10) == 1;
    if (!registered || !quit)
        return kBadArguments;

    platform::NativeInstanceSlot slot(kSlotName, [] {});
    slot.open();
    if (!slot.isOpen())
        return kSlotNotOpen;
    const std::uint32_t applicationWindow = slot.applicationWindow();
    if (applicationWindow == 0)
        return kNoWindow;
    if (slot.isSecondInstance(applicationWindow))
        return kSecond;
    const HWND owner = reinterpret_cast<HWND>(static_cast<INT_PTR>(static_cast<LONG>(applicationWindow)));

    // The main window, created as a plain top-level window (as the toolkit does) and then owned.
    HWND main = plainWindow(L"main", WS_OVERLAPPEDWINDOW, nullptr);
    if (!main || !platform::setWindowOwner(reinterpret_cast<std::uintptr_t>(main), applicationWindow))
        return kNotOwned;
    if (GetWindow(main, GW_OWNER) != owner || !(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_APPWINDOW))
        return kNotOwned;
    ShowWindow(main, SW_SHOW);
    SetForegroundWindow(main);
    HWND expected = main;
    if (withDialog) {
        // A modal dialog: owned by the main window, which it disables while it is open.
        HWND dialog = plainWindow(L"editor", WS_POPUP | WS_CAPTION | WS_SYSMENU, main);
        EnableWindow(main, FALSE);
        ShowWindow(dialog, SW_SHOW);
        SetForegroundWindow(dialog);
        expected = dialog;
    }
    pumpMessages();
    // The user turns to another program's window.
    HWND elsewhere = plainWindow(L"elsewhere", WS_OVERLAPPEDWINDOW, nullptr);
    ShowWindow(elsewhere, SW_SHOW);
    SetForegroundWindow(elsewhere);
    pumpMessages();
    if (GetForegroundWindow() != elsewhere)
        return kElsewhereBefore;
    SetEvent(registered);

    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &quit, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
            break;
        pumpMessages();
    }
    pumpMessages();
    const HWND lastActive = GetLastActivePopup(owner);
    const HWND inFront = GetForegroundWindow();
    slot.close();
    if (lastActive != expected)
        return kNotLastActive;
    if (inFront != expected)
        return kNotInFront;
    return kBroughtForward;
}

// One start of the program: opens the slot; registers and then serves restore requests until the
// quit event, or hands over to the registered instance and ends. `expectedStored` (or -2 for
// no check) is the value the slot must hold when this start reads it.
int runSlotMember(int argc, wchar_t** argv)
{
    if (argc != 5)
        return kBadArguments;
    HANDLE registered = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    const long long expectedStored = std::wcstoll(argv[4], nullptr, 10);
    if (!registered || !quit)
        return kBadArguments;

    int restores = 0;
    platform::NativeInstanceSlot slot(kSlotName, [&restores] { ++restores; });
    slot.open();
    if (!slot.isOpen())
        return kSlotNotOpen;
    if (expectedStored != kDontCheck && storedValue() != expectedStored)
        return kStoredValueDiffers;
    const std::uint32_t window = slot.applicationWindow();
    if (window == 0)
        return kNoWindow;
    if (slot.isSecondInstance(window))
        return kSecond;
    SetEvent(registered);

    // The program's message loop: restore requests arrive as window messages.
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &quit, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
            break;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    slot.close();
    return static_cast<int>(kRegistered) + restores;
}

// The session's block as an elevated administrator of another account finds it: readable by the
// Administrators group, whole to this process's user and the system, closed to everyone else.
void slotReadableByAdministrators()
{
    note("the session's slot: whole to its user and the system, readable by the Administrators group");
    const std::string name = "bathsrv_slot_test_dacl_" + std::to_string(GetCurrentProcessId());
    platform::NativeInstanceSlot slot(name, [] {});
    slot.open();
    if (!WCHECK(slot.isOpen()))
        return;
    HANDLE mapping = OpenFileMappingA(READ_CONTROL, FALSE, name.c_str());
    if (!WCHECK(mapping))
        return;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool read = GetSecurityInfo(mapping, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                      nullptr, &descriptor) == ERROR_SUCCESS;
    CloseHandle(mapping);
    if (!WCHECK(read && dacl)) {
        if (descriptor)
            LocalFree(descriptor);
        return;
    }
    std::string entries = daclEntries(dacl).value_or("(unreadable)");
    LocalFree(descriptor);
    // This process's own user differs from prefix to prefix: named by its place only.
    if (entries.rfind("allow S-1-5-21-", 0) == 0)
        entries.replace(6, entries.find(' ', 6) - 6, "USER");
    WCHECK_EQ(entries, std::string("allow USER 0xF001F\n"
                                     "allow S-1-5-18 0xF001F\n"
                                     "allow S-1-5-32-544 0x20004\n"));
}

int runInstanceSlotTests()
{
    firstSecondAndNext();
    simultaneousStarts();
    ownedWindowComesForward(false);
    ownedWindowComesForward(true);
    slotReadableByAdministrators();
    return exitCode();
}

}  // namespace bathsrv::wintest
