// win_probe: looks at and drives the windows and services of a Wine prefix from inside it, for
// the tests that run the real Windows programs. Output is UTF-8, one item a line.
//   win_probe windows              every top-level window: handle, process, visible, enabled,
//                                  foreground, class and title, tab-separated
//   win_probe foreground           the foreground window's title
//   win_probe keys-ctrl-alt-shift-m  types Ctrl+Alt+Shift+M into the foreground window
//   win_probe close TITLE          posts WM_CLOSE to every top-level window titled TITLE
//   win_probe service NAME         the service's current state (1 stopped .. 7 paused), its
//                                  command line after a tab; "none" when not installed
//   win_probe client-rect TITLE    the client area of the visible window titled TITLE on the
//                                  screen: left, top, width, height
//   win_probe owned-popup          the title of the last active window that the program's
//                                  application window owns: what a later start brings forward
//   win_probe hold-pipe NAME       opens the named pipe NAME for reading, prints "connected" and
//                                  then sits on it without reading until it is ended
//   win_probe hold-service MUTEX PIPE SESSION USER
//                                  stands in for the service running in another session: owns the
//                                  mutex MUTEX (which must not exist yet), prints "holding <its
//                                  process id>" and answers every client of the pipe PIPE with the
//                                  line "bathsrv<tab><its process id><tab>SESSION<tab>USER", until
//                                  it is ended
// Exit code 0, or 1 when the request could not be carried out.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

void printLine(const std::wstring& line)
{
    const std::string bytes = utf8(line) + "\n";
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

std::wstring windowText(HWND window)
{
    wchar_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

std::wstring className(HWND window)
{
    wchar_t buffer[256] = {};
    GetClassNameW(window, buffer, 256);
    return buffer;
}

std::vector<HWND> topLevelWindows()
{
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

int listWindows()
{
    const HWND foreground = GetForegroundWindow();
    for (const HWND window : topLevelWindows()) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        printLine(std::to_wstring(reinterpret_cast<UINT_PTR>(window)) + L"\t" + std::to_wstring(process) + L"\t"
                  + (IsWindowVisible(window) ? L"visible" : L"hidden") + L"\t"
                  + (IsWindowEnabled(window) ? L"enabled" : L"disabled") + L"\t"
                  + (window == foreground ? L"foreground" : L"-") + L"\t" + className(window) + L"\t"
                  + windowText(window));
    }
    return 0;
}

int printForeground()
{
    const HWND foreground = GetForegroundWindow();
    if (!foreground)
        return 1;
    printLine(windowText(foreground));
    return 0;
}

void addKey(std::vector<INPUT>& inputs, WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
}

int typeCtrlAltShiftM()
{
    std::vector<INPUT> inputs;
    for (const WORD key : {VK_CONTROL, VK_MENU, VK_SHIFT})
        addKey(inputs, key, false);
    addKey(inputs, 'M', false);
    addKey(inputs, 'M', true);
    for (const WORD key : {VK_SHIFT, VK_MENU, VK_CONTROL})
        addKey(inputs, key, true);
    return SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size() ? 0 : 1;
}

int closeWindows(const std::wstring& title)
{
    int closed = 0;
    for (const HWND window : topLevelWindows()) {
        if (windowText(window) == title && PostMessageW(window, WM_CLOSE, 0, 0))
            ++closed;
    }
    return closed > 0 ? 0 : 1;
}

int printService(const std::wstring& name)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return 1;
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
    if (!service) {
        CloseServiceHandle(manager);
        printLine(L"none");
        return 0;
    }
    SERVICE_STATUS status = {};
    const bool ok = QueryServiceStatus(service, &status) != FALSE;
    std::wstring commandLine;
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed ? needed : 1);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (needed && QueryServiceConfigW(service, config, needed, &needed) && config->lpBinaryPathName)
        commandLine = config->lpBinaryPathName;
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!ok)
        return 1;
    printLine(std::to_wstring(status.dwCurrentState) + L"\t" + commandLine);
    return 0;
}

// The client area of the visible top-level window titled `title`, in screen coordinates:
// "left top width height".
int printClientRect(const std::wstring& title)
{
    for (const HWND window : topLevelWindows()) {
        if (!IsWindowVisible(window) || windowText(window) != title)
            continue;
        RECT client = {};
        POINT origin = {0, 0};
        if (!GetClientRect(window, &client) || !ClientToScreen(window, &origin))
            return 1;
        printLine(std::to_wstring(origin.x) + L" " + std::to_wstring(origin.y) + L" " + std::to_wstring(client.right)
                  + L" " + std::to_wstring(client.bottom));
        return 0;
    }
    return 1;
}

// What a later start of the program brings to the foreground: the last active window owned by
// the program's application window (class BathsrvApplicationWindow), by its title.
int printOwnedPopup()
{
    const HWND application = FindWindowW(L"BathsrvApplicationWindow", nullptr);
    if (!application)
        return 1;
    const HWND popup = GetLastActivePopup(application);
    printLine(popup && popup != application ? windowText(popup) : L"(none)");
    return 0;
}

int holdPipe(const std::wstring& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            std::fputs("connected\n", stdout);
            std::fflush(stdout);
            Sleep(INFINITE);
        }
        if (GetLastError() != ERROR_PIPE_BUSY)
            return 1;
        WaitNamedPipeW(name.c_str(), 100);
    }
    return 1;
}

int holdService(const std::wstring& mutex, const std::wstring& pipeName, const std::wstring& session,
                const std::wstring& user)
{
    HANDLE guard = CreateMutexW(nullptr, TRUE, mutex.c_str());
    if (!guard || GetLastError() == ERROR_ALREADY_EXISTS)
        return 1;
    const std::wstring processId = std::to_wstring(GetCurrentProcessId());
    const std::string line = utf8(L"bathsrv\t" + processId + L"\t" + session + L"\t" + user + L"\n");
    printLine(L"holding " + processId);
    std::fflush(stdout);
    for (;;) {
        HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES,
                                       4096, 0, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            return 1;
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            DWORD written = 0;
            WriteFile(pipe, line.data(), DWORD(line.size()), &written, nullptr);
        }
        // What was written stays readable for the client after this end is closed.
        CloseHandle(pipe);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"windows")
        return listWindows();
    if (command == L"foreground")
        return printForeground();
    if (command == L"keys-ctrl-alt-shift-m")
        return typeCtrlAltShiftM();
    if (command == L"close" && argc > 2)
        return closeWindows(argv[2]);
    if (command == L"service" && argc > 2)
        return printService(argv[2]);
    if (command == L"client-rect" && argc > 2)
        return printClientRect(argv[2]);
    if (command == L"owned-popup")
        return printOwnedPopup();
    if (command == L"hold-pipe" && argc > 2)
        return holdPipe(argv[2]);
    if (command == L"hold-service" && argc > 5)
        return holdService(argv[2], argv[3], argv[4], argv[5]);
    std::fputs("usage: win_probe windows|foreground|keys-ctrl-alt-shift-m|close TITLE|service NAME|client-rect TITLE|"
               "owned-popup|hold-pipe NAME|hold-service MUTEX PIPE SESSION USER\n",
               stderr);
    return 2;
}
