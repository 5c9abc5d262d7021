// The Windows Service Control Manager. Plain Win32, no Qt: strings arrive as UTF-8 and go to
// the wide-character functions, so names and paths outside the ANSI code page survive.
#include "platform/service_manager.h"

#include <windows.h>
#include <winsvc.h>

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
    ServiceHandle openManager() override { return fromHandle(OpenSCManagerW(nullptr, nullptr, kManagerAccess)); }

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
        return fromHandle(OpenServiceW(toHandle(manager), wideName.c_str(), kServiceAccess));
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
        if (service == 0)
            return false;
        // The configuration carries its strings behind the record: ask for the size first.
        DWORD needed = 0;
        if (QueryServiceConfigW(toHandle(service), nullptr, 0, &needed) != FALSE
            || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
            return false;
        std::vector<BYTE> buffer(needed);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (QueryServiceConfigW(toHandle(service), config, needed, &needed) == FALSE)
            return false;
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
        if (handle != 0)
            CloseServiceHandle(toHandle(handle));
    }
};

}  // namespace

std::unique_ptr<ServiceManager> createSystemServiceManager()
{
    return std::make_unique<WindowsServiceManager>();
}

}  // namespace bathsrv::platform
