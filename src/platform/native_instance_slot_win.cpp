#include "platform/native_instance_slot_win.h"

#include <sddl.h>

namespace bathsrv::platform {

namespace {

constexpr DWORD kMapAllAccess = 0xF001F;  // FILE_MAP_ALL_ACCESS
constexpr DWORD kMapReadWrite = 6;        // FILE_MAP_READ | FILE_MAP_WRITE
constexpr DWORD kSlotSize = 4;
constexpr char kWindowClass[] = "BathsrvApplicationWindow";
// Every authenticated user of the PC, in any session, may wait on the guard and release it; a
// start that cannot open it must still see that it exists.
constexpr char kServiceGuardSecurity[] = "D:P(A;;0x100001;;;AU)";
// How long a start that finds the guard held waits for the holder to appear in this session's
// slot (it registers there right after taking the guard), and then for it to say who it is.
constexpr DWORD kSameSessionWaitMs = 1000;
constexpr int kWhoRunsTimeoutMs = 2000;

// Window handles are 32-bit values even in 64-bit processes; they widen with sign extension.
HWND windowFromValue(std::uint32_t value)
{
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(static_cast<LONG>(value)));
}

std::uint32_t valueFromWindow(HWND window)
{
    return static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(window));
}

// The session's slot belongs to its user. An administrator's elevated process in the same session
// (an installer elevated with another account's password) may read it, to ask the running copy to
// end before the programs' files are replaced; nobody else may touch it. Specific rights, so that
// the entries read back as written: 0xF001F all of a section's rights, 0x20004 reading the
// descriptor and mapping the block for reading. Empty when this process's user cannot be learned.
std::string slotSecurity()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size ? size : 1, '\0');
    const bool read = size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    char* sid = nullptr;
    if (!read || !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
        return {};
    std::string sddl = "D:P(A;;0xF001F;;;" + std::string(sid) + ")(A;;0xF001F;;;SY)(A;;0x20004;;;BA)";
    LocalFree(sid);
    return sddl;
}

HANDLE createSlotBlock(const std::string& name)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::string sddl = slotSecurity();
    if (!sddl.empty())
        ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
    // Without a descriptor of its own the block gets the default one: the slot still works in
    // the session, only the elevated installer cannot read it.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, descriptor ? &attributes : nullptr, PAGE_READWRITE, 0,
                                       kSlotSize, name.c_str());
    const DWORD error = GetLastError();
    if (descriptor)
        LocalFree(descriptor);
    SetLastError(error);
    return mapping;
}

// Waits until `window` is gone, for a caller that may post to it but not wait on its process.
bool windowGoneWithin(HWND window, int timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + (timeoutMs < 0 ? ULONGLONG(-1) / 2 : ULONGLONG(timeoutMs));
    while (IsWindow(window)) {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(50);
    }
    return true;
}

}  // namespace

namespace {

// The restore command a later start sends: the registered instance brings its windows back.
// A close asks it to quit the way its own exit does; the window itself stays until then.
LRESULT CALLBACK applicationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<NativeInstanceSlot::State*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_RESTORE) {
        if (state && state->onRestore)
            state->onRestore();
        return 0;
    }
    if (message == WM_CLOSE) {
        if (state && state->onQuit)
            state->onQuit();
        return 0;
    }
    if (message == kStatusWaitingMessage) {
        if (state && state->statusServer)
            state->statusServer->answerWaiting(state->statusSource);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND createApplicationWindow(NativeInstanceSlot::State* state)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = applicationWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);  // fails harmlessly when the class already exists
    // A hidden, zero-sized popup: it carries no taskbar button until it is shown.
    HWND window = CreateWindowExA(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (window)
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    return window;
}

enum class Guard { Owned, HeldElsewhere, Unusable };

// Takes the guard of the PC when no copy holds it. A guard left by a copy that died is abandoned
// and taken like a free one. One that exists but may not be opened is held by someone. Unusable
// (the name taken by an object of another kind): the start runs without it, as it runs without
// the session's slot when that cannot be made.
Guard takeServiceGuard(NativeInstanceSlot::State& s)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorA(kServiceGuardSecurity, SDDL_REVISION_1, &descriptor, nullptr);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE guard = CreateMutexExA(descriptor ? &attributes : nullptr, serviceGuardName(s.name).c_str(), 0,
                                  SYNCHRONIZE | MUTEX_MODIFY_STATE);
    const DWORD error = GetLastError();
    if (descriptor)
        LocalFree(descriptor);
    if (!guard)
        return error == ERROR_ACCESS_DENIED ? Guard::HeldElsewhere : Guard::Unusable;
    const DWORD waited = WaitForSingleObject(guard, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        s.guard = guard;
        return Guard::Owned;
    }
    CloseHandle(guard);
    return waited == WAIT_TIMEOUT ? Guard::HeldElsewhere : Guard::Unusable;
}

void releaseServiceGuard(NativeInstanceSlot::State& s)
{
    if (!s.guard)
        return;
    ReleaseMutex(s.guard);
    CloseHandle(s.guard);
    s.guard = nullptr;
}

// The window this session's slot holds, waiting up to `waitMs` for one to be stored; 0 when
// none was.
LONG registeredWindow(NativeInstanceSlot::State& s, DWORD waitMs)
{
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    for (;;) {
        const LONG held = InterlockedCompareExchange(s.slot(), 0, 0);
        if (held != 0 || GetTickCount64() >= deadline)
            return held;
        Sleep(20);
    }
}

// The restore command to the instance registered in this session; returns when its message loop
// has handled it.
void restoreRegistered(LONG held)
{
    const HWND running = windowFromValue(static_cast<std::uint32_t>(held));
    SendMessageA(running, WM_SYSCOMMAND, SC_RESTORE, 0);
    const HWND popup = GetLastActivePopup(running);
    if (popup && popup != running && IsWindowVisible(popup) && IsWindowEnabled(popup))
        SetForegroundWindow(popup);
}

}  // namespace

NativeInstanceSlot::NativeInstanceSlot(std::string name, std::function<void()> onRestore)
    : m_state(std::make_unique<State>())
{
    m_state->name = std::move(name);
    m_state->onRestore = std::move(onRestore);
}

NativeInstanceSlot::~NativeInstanceSlot()
{
    close();
    if (m_state->window) {
        SetWindowLongPtrA(m_state->window, GWLP_USERDATA, 0);
        DestroyWindow(m_state->window);
        m_state->window = nullptr;
    }
}

void NativeInstanceSlot::open()
{
    State& s = *m_state;
    if (s.view)
        return;
    HANDLE mapping = OpenFileMappingA(kMapAllAccess, FALSE, s.name.c_str());
    if (mapping) {
        void* view = MapViewOfFile(mapping, kMapReadWrite, 0, 0, 0);
        if (!view) {
            CloseHandle(mapping);
            return;
        }
        s.mapping = mapping;
        s.view = view;
        return;
    }
    mapping = createSlotBlock(s.name);
    // A start racing this one may have created the block between the two calls and registered
    // already: the block then exists, and clearing it would let both run as the first instance.
    // A block made here is zero-filled by the system.
    const bool madeHere = mapping && GetLastError() != ERROR_ALREADY_EXISTS;
    void* view = mapping ? MapViewOfFile(mapping, kMapReadWrite, 0, 0, 0) : nullptr;
    if (!view) {
        if (mapping)
            CloseHandle(mapping);
        return;
    }
    s.mapping = mapping;
    s.view = view;
    if (madeHere)
        InterlockedExchange(s.slot(), 0);
}

bool NativeInstanceSlot::isOpen() const { return m_state->view != nullptr; }

std::uint32_t NativeInstanceSlot::applicationWindow()
{
    State& s = *m_state;
    if (!s.window)
        s.window = createApplicationWindow(&s);
    return valueFromWindow(s.window);
}

bool NativeInstanceSlot::isSecondInstance(std::uint32_t applicationWindow)
{
    State& s = *m_state;
    if (!s.view || s.registered)
        return false;
    s.elsewhere.reset();
    // The guard of the PC first: a copy registered in this session holds it too, so a start that
    // gets it can only meet, in its own slot, a copy that is on its way out.
    if (takeServiceGuard(s) == Guard::HeldElsewhere) {
        // Only read: this process must not become the one a later start of this session wakes.
        if (const LONG held = registeredWindow(s, kSameSessionWaitMs); held != 0) {
            restoreRegistered(held);
            return true;
        }
        s.elsewhere = askWhoRuns(s.name, kWhoRunsTimeoutMs);
        return true;
    }
    // Reading the slot and storing our window are one step, so two starts at the same moment
    // cannot both find it empty.
    const LONG held = InterlockedCompareExchange(s.slot(), static_cast<LONG>(applicationWindow), 0);
    if (held == 0) {
        s.registered = true;
        s.statusServer = std::make_unique<StatusPipeServer>(statusPipeName(s.name), s.window);
        return false;
    }
    releaseServiceGuard(s);
    restoreRegistered(held);
    return true;
}

std::optional<RunningCopy> NativeInstanceSlot::runningElsewhere() const { return m_state->elsewhere; }

void NativeInstanceSlot::setStatusSource(std::function<std::string()> source)
{
    m_state->statusSource = std::move(source);
}

int NativeInstanceSlot::requestDescriptor() const { return -1; }

void NativeInstanceSlot::setQuitHandler(std::function<void()> onQuit) { m_state->onQuit = std::move(onQuit); }

namespace {

// Whether a copy, in whatever session, holds the guard of the PC. Only looked at: a guard that
// is free is let go at once.
bool serviceGuardHeld(const std::string& slotName)
{
    HANDLE guard = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, serviceGuardName(slotName).c_str());
    if (!guard)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const DWORD waited = WaitForSingleObject(guard, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        ReleaseMutex(guard);
    CloseHandle(guard);
    return waited == WAIT_TIMEOUT;
}

// No copy is registered in this session's slot: one in another session is out of reach.
InstanceQuitReply noneInThisSession(const std::string& name)
{
    InstanceQuitReply reply;
    if (serviceGuardHeld(name)) {
        reply.outcome = InstanceQuitReply::Outcome::RunsElsewhere;
        reply.elsewhere = askWhoRuns(name, kWhoRunsTimeoutMs);
    }
    return reply;
}

}  // namespace

InstanceQuitReply requestInstanceQuit(const std::string& name, int timeoutMs)
{
    InstanceQuitReply reply;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (!mapping)
        return noneInThisSession(name);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    const LONG held = view ? *static_cast<const volatile LONG*>(view) : 0;
    if (view)
        UnmapViewOfFile(view);
    // Not held while waiting: the block should go with the instance.
    CloseHandle(mapping);
    const HWND running = windowFromValue(static_cast<std::uint32_t>(held));
    DWORD processId = 0;
    if (held == 0 || !IsWindow(running) || !GetWindowThreadProcessId(running, &processId))
        return noneInThisSession(name);  // a slot left by an instance that has gone
    // An administrator's elevated process may not open a standard user's process, yet may post to
    // its windows (a higher integrity level posts down): it then waits for the window instead,
    // which goes with the instance's slot at the end of its close work.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process && GetLastError() != ERROR_ACCESS_DENIED) {
        reply.outcome = InstanceQuitReply::Outcome::NoInstance;
        return reply;
    }
    // Posted: the instance's close work (the task service's stop among it) takes a while, and
    // this process waits for its end below rather than for the message.
    if (!PostMessageA(running, WM_CLOSE, 0, 0)) {
        reply.outcome = GetLastError() == ERROR_ACCESS_DENIED || !process ? InstanceQuitReply::Outcome::Refused
                                                                          : InstanceQuitReply::Outcome::NoAnswer;
        if (process)
            CloseHandle(process);
        return reply;
    }
    if (!process) {
        reply.outcome = windowGoneWithin(running, timeoutMs) ? InstanceQuitReply::Outcome::Ended
                                                             : InstanceQuitReply::Outcome::NoAnswer;
        return reply;
    }
    reply.outcome = WaitForSingleObject(process, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs)) == WAIT_OBJECT_0
                        ? InstanceQuitReply::Outcome::Ended
                        : InstanceQuitReply::Outcome::NoAnswer;
    CloseHandle(process);
    return reply;
}

void NativeInstanceSlot::serveRequests() {}

void NativeInstanceSlot::close()
{
    State& s = *m_state;
    // No client is answered from here on, and the next copy, in whatever session, may start.
    s.statusServer.reset();
    releaseServiceGuard(s);
    // The slot keeps its value: the block goes away with the last process holding it.
    if (s.view) {
        UnmapViewOfFile(s.view);
        s.view = nullptr;
    }
    if (s.mapping) {
        CloseHandle(s.mapping);
        s.mapping = nullptr;
    }
    s.registered = false;
}

}  // namespace bathsrv::platform
