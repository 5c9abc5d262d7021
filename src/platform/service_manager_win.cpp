// The Windows Service Control Manager. Plain Win32, no Qt: strings arrive as UTF-8 and go to
// the wide-character functions, so names and paths outside the ANSI code page survive.
#include "platform/service_manager.h"

#include "shared/installation_record.h"

#include <windows.h>
#include <winsvc.h>

#include <set>
#include <string>
#include <vector>

namespace bathsrv::platform {

namespace {

// Installation parameters of the task service.
constexpr DWORD kManagerAccess = 0xF003F;   // SC_MANAGER_ALL_ACCESS
constexpr DWORD kServiceAccess = 0xF01FF;   // SERVICE_ALL_ACCESS
constexpr DWORD kServiceType = 0x110;       // SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS
constexpr DWORD kStartType = 2;             // SERVICE_AUTO_START
constexpr DWORD kErrorControl = 0;          // SERVICE_ERROR_IGNORE
constexpr DWORD kStopControl = 1;           // SERVICE_CONTROL_STOP
// What a standard user asks for when full access is refused: the manager to open services by
// name, and on a service what the installer's security descriptor grants the interactive users.
constexpr DWORD kUserManagerAccess = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;
constexpr DWORD kUserServiceAccess =
    SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | SERVICE_INTERROGATE;
constexpr std::size_t kMaxServiceName = 256;

// UTF-8 to UTF-16; false for text that is not valid UTF-8.
bool toWide(const std::string& text, std::wstring& out)
{
    out.clear();
    if (text.empty())
        return true;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    if (length <= 0)
        return false;
    out.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &out[0],
                               length)
        == length;
}

// UTF-16 to UTF-8.
std::string toUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

// The folder of the program a service command line starts: "\"C:\dir\x.exe\" args" or
// "C:\dir\x.exe"; empty when it names none.
std::wstring programFolderOf(const std::wstring& commandLine)
{
    std::wstring program;
    if (!commandLine.empty() && commandLine.front() == L'"') {
        const std::size_t end = commandLine.find(L'"', 1);
        if (end == std::wstring::npos)
            return {};
        program = commandLine.substr(1, end - 1);
    } else {
        program = commandLine;
    }
    const std::size_t slash = program.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : program.substr(0, slash);
}

// The Service Control Manager refuses these itself; refusing them here keeps the answer the
// same whatever the Windows version.
bool isValidServiceName(const std::wstring& name)
{
    if (name.empty() || name.size() > kMaxServiceName)
        return false;
    for (const wchar_t c : name) {
        if (c == L'/' || c == L'\\' || c < 0x20)
            return false;
    }
    return true;
}

// A path with a blank is quoted: unquoted, Windows tries "C:\Program.exe" and the like first,
// and anyone who can write such a file runs it as the local system account.
std::wstring commandLineFor(const std::wstring& path)
{
    if (path.find(L' ') == std::wstring::npos || (path.size() >= 2 && path.front() == L'"' && path.back() == L'"'))
        return path;
    return L"\"" + path + L"\"";
}

SC_HANDLE toHandle(ServiceHandle h)
{
    return reinterpret_cast<SC_HANDLE>(h);
}

ServiceHandle fromHandle(SC_HANDLE h)
{
    return reinterpret_cast<ServiceHandle>(h);
}

class WindowsServiceManager final : public ServiceManager {
public:
    ServiceHandle openManager() override
    {
        if (SC_HANDLE full = OpenSCManagerW(nullptr, nullptr, kManagerAccess))
            return fromHandle(full);
        if (GetLastError() != ERROR_ACCESS_DENIED)
            return 0;
        SC_HANDLE limited = OpenSCManagerW(nullptr, nullptr, kUserManagerAccess);
        if (limited)
            m_limited.insert(fromHandle(limited));
        return fromHandle(limited);
    }

    ServiceHandle createService(ServiceHandle manager, const std::string& name, const std::string& displayName,
                                const std::string& executablePath) override
    {
        std::wstring wideName;
        std::wstring wideDisplay;
        std::wstring widePath;
        if (manager == 0 || !toWide(name, wideName) || !toWide(displayName, wideDisplay)
            || !toWide(executablePath, widePath) || !isValidServiceName(wideName))
            return 0;
        const std::wstring commandLine = commandLineFor(widePath);
        return fromHandle(CreateServiceW(toHandle(manager), wideName.c_str(), wideDisplay.c_str(), kServiceAccess,
                                         kServiceType, kStartType, kErrorControl, commandLine.c_str(), nullptr,
                                         nullptr, nullptr, nullptr, nullptr));
    }

    ServiceHandle openService(ServiceHandle manager, const std::string& name) override
    {
        std::wstring wideName;
        if (manager == 0 || !toWide(name, wideName) || !isValidServiceName(wideName))
            return 0;
        if (SC_HANDLE full = OpenServiceW(toHandle(manager), wideName.c_str(), kServiceAccess))
            return fromHandle(full);
        if (GetLastError() != ERROR_ACCESS_DENIED)
            return 0;
        return fromHandle(OpenServiceW(toHandle(manager), wideName.c_str(), kUserServiceAccess));
    }

    bool startService(ServiceHandle service) override
    {
        return service != 0 && StartServiceW(toHandle(service), 0, nullptr) != FALSE;
    }

    bool stopService(ServiceHandle service) override
    {
        SERVICE_STATUS status{};
        return service != 0 && ControlService(toHandle(service), kStopControl, &status) != FALSE;
    }

    bool deleteService(ServiceHandle service) override
    {
        return service != 0 && DeleteService(toHandle(service)) != FALSE;
    }

    bool queryState(ServiceHandle service, std::uint32_t& currentState) override
    {
        SERVICE_STATUS status{};
        if (service == 0 || QueryServiceStatus(toHandle(service), &status) == FALSE)
            return false;
        currentState = status.dwCurrentState;
        return true;
    }

    bool queryStartSetting(ServiceHandle service, StartSetting& setting) override
    {
        const std::vector<BYTE> buffer = configuration(service);
        if (buffer.empty())
            return false;
        const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
        switch (config->dwStartType) {
        case SERVICE_BOOT_START:
        case SERVICE_SYSTEM_START:
        case SERVICE_AUTO_START:
            setting = {StartSetting::Kind::Automatic, "automatic"};
            return true;
        case SERVICE_DEMAND_START:
            setting = {StartSetting::Kind::OnDemand, "manual"};
            return true;
        case SERVICE_DISABLED:
            setting = {StartSetting::Kind::Disabled, "disabled"};
            return true;
        default:
            return false;
        }
    }

    void closeHandle(ServiceHandle handle) override
    {
        if (handle == 0)
            return;
        m_limited.erase(handle);
        CloseServiceHandle(toHandle(handle));
    }

    // A service whose program lies in a folder holding the installer's record was registered by
    // the installer, with a security descriptor that lets the interactive users start, stop and
    // query it: it belongs to the installation (the uninstaller removes it), not to this run.
    ServiceRegistration registration(ServiceHandle manager, const std::string& name) override
    {
        if (manager == 0)
            return {};
        const ServiceHandle service = openService(manager, name);
        const std::vector<BYTE> buffer = configuration(service);
        closeHandle(service);
        if (!buffer.empty()) {
            const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
            const std::string folder =
                toUtf8(programFolderOf(config->lpBinaryPathName ? config->lpBinaryPathName : L""));
            if (!folder.empty() && !recordedDataFolder(folder).empty())
                return {ServiceRegistration::Kind::Packaged, folder, true};
        }
        if (m_limited.count(manager) != 0)
            return {ServiceRegistration::Kind::NoRights, "\xE6\x9C\x8D\xE5\x8A\xA1\xE6\x8E\xA7\xE5\x88\xB6"
                                                         "\xE7\xAE\xA1\xE7\x90\x86\xE5\x99\xA8",  // 服务控制管理器
                    true};
        return {};
    }

private:
    // The service's configuration record with its strings; empty when it cannot be read.
    static std::vector<BYTE> configuration(ServiceHandle service)
    {
        if (service == 0)
            return {};
        // The configuration carries its strings behind the record: ask for the size first.
        DWORD needed = 0;
        if (QueryServiceConfigW(toHandle(service), nullptr, 0, &needed) != FALSE
            || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
            return {};
        std::vector<BYTE> buffer(needed);
        if (QueryServiceConfigW(toHandle(service), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()), needed,
                                &needed)
            == FALSE)
            return {};
        return buffer;
    }

    std::set<ServiceHandle> m_limited;  // manager handles opened without the right to register
};

}  // namespace

std::unique_ptr<ServiceManager> createSystemServiceManager()
{
    return std::make_unique<WindowsServiceManager>();
}

}  // namespace bathsrv::platform
