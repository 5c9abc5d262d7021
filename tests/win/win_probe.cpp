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
//   win_probe service-config NAME  the service's registration: state, type, start type, error
//                                  control, account, display name and command line, tab-
//                                  separated; "none" when not installed
//   win_probe sddl-aces SDDL       the access entries of the DACL that SDDL text describes, as
//                                  Windows reads it: "allow|deny SID 0xMASK", one a line
//   win_probe key-sddl KEY [SDDL]  the DACL of the registry key KEY (HKLM\... or HKCU\...) as SDDL;
//                                  with SDDL, sets it first
// Exit code 0, or 1 when the request could not be carried out.

#include "object_security.h"

#include <windows.h>
#include <sddl.h>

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

std::wstring hex(DWORD value)
{
    wchar_t buffer[16] = {};
    std::swprintf(buffer, 16, L"%lX", static_cast<unsigned long>(value));
    return buffer;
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

// The state and configuration of the service `name`. `config` points into `buffer`; unset when
// there is no such service. False when it could not be read.
bool readService(const std::wstring& name, SERVICE_STATUS& status, QUERY_SERVICE_CONFIGW*& config,
                 std::vector<BYTE>& buffer)
{
    config = nullptr;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
    if (!service) {
        CloseServiceHandle(manager);
        return true;
    }
    bool ok = QueryServiceStatus(service, &status) != FALSE;
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    buffer.assign(needed ? needed : 1, 0);
    auto* read = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    ok = ok && needed && QueryServiceConfigW(service, read, needed, &needed);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (ok)
        config = read;
    return ok;
}

int printService(const std::wstring& name)
{
    SERVICE_STATUS status = {};
    QUERY_SERVICE_CONFIGW* config = nullptr;
    std::vector<BYTE> buffer;
    if (!readService(name, status, config, buffer))
        return 1;
    if (!config) {
        printLine(L"none");
        return 0;
    }
    const std::wstring commandLine = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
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

int printServiceConfig(const std::wstring& name)
{
    SERVICE_STATUS status = {};
    QUERY_SERVICE_CONFIGW* config = nullptr;
    std::vector<BYTE> buffer;
    if (!readService(name, status, config, buffer))
        return 1;
    if (!config) {
        printLine(L"none");
        return 0;
    }
    const auto text = [](const wchar_t* value) { return std::wstring(value ? value : L""); };
    printLine(std::to_wstring(status.dwCurrentState) + L"\t0x" + hex(config->dwServiceType) + L"\t"
              + std::to_wstring(config->dwStartType) + L"\t" + std::to_wstring(config->dwErrorControl) + L"\t"
              + text(config->lpServiceStartName) + L"\t" + text(config->lpDisplayName) + L"\t"
              + text(config->lpBinaryPathName));
    return 0;
}

int printAces(PSECURITY_DESCRIPTOR descriptor)
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
        return 1;
    const std::optional<std::string> lines = bathsrv::wintest::daclEntries(dacl);
    if (!lines)
        return 1;
    std::fputs(lines->c_str(), stdout);
    return 0;
}

int printSddlAces(const std::wstring& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return 1;
    const int result = printAces(descriptor);
    LocalFree(descriptor);
    return result;
}

// "HKLM\SOFTWARE\..." opened with the access asked for; nullptr when it cannot be.
HKEY openKey(const std::wstring& path, REGSAM access)
{
    const std::size_t slash = path.find(L'\\');
    const std::wstring root = path.substr(0, slash);
    const std::wstring rest = slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
    HKEY base = root == L"HKLM" ? HKEY_LOCAL_MACHINE : root == L"HKCU" ? HKEY_CURRENT_USER : nullptr;
    HKEY key = nullptr;
    if (!base || RegOpenKeyExW(base, rest.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

int keySddl(const std::wstring& path, const wchar_t* sddl)
{
    if (sddl) {
        HKEY key = openKey(path, WRITE_DAC);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const bool set = key
            && ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)
            && RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
        if (descriptor)
            LocalFree(descriptor);
        if (key)
            RegCloseKey(key);
        if (!set)
            return 1;
    }
    HKEY key = openKey(path, READ_CONTROL);
    if (!key)
        return 1;
    DWORD size = 0;
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    const bool read = size && RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, buffer.data(), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    wchar_t* text = nullptr;
    if (!read
        || !ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer.data(), SDDL_REVISION_1,
                                                                 DACL_SECURITY_INFORMATION, &text, nullptr))
        return 1;
    printLine(text);
    LocalFree(text);
    return 0;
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
    if (command == L"service-config" && argc > 2)
        return printServiceConfig(argv[2]);
    if (command == L"sddl-aces" && argc > 2)
        return printSddlAces(argv[2]);
    if (command == L"key-sddl" && argc > 2)
        return keySddl(argv[2], argc > 3 ? argv[3] : nullptr);
    std::fputs("usage: win_probe windows|foreground|keys-ctrl-alt-shift-m|close TITLE|service NAME|client-rect TITLE|"
               "owned-popup|hold-pipe NAME|hold-service MUTEX PIPE SESSION USER|service-config NAME|sddl-aces SDDL|"
               "key-sddl KEY [SDDL]\n",
               stderr);
    return 2;
}
