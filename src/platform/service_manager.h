#pragma once

// The machine's service manager behind one small interface, so that the task service control
// reads the same on Windows and Linux and tests can stand in for the operating system.
// No Qt types here: the Windows implementation is plain Win32.

#include <cstdint>
#include <memory>
#include <string>

namespace bathsrv::platform {

using ServiceHandle = std::uintptr_t;  // opaque; 0 = none

// What this process may do with a named service besides starting, stopping and querying it.
struct ServiceRegistration {
    enum class Kind {
        Own,       // registered and removed by this program
        Packaged,  // installed by the system's packages: started, stopped and queried, never
                   // registered over or removed
        NoRights,  // registering or removing services needs rights this process lacks
    };
    Kind kind = Kind::Own;
    // Packaged: the service's definition file (Windows: the installation folder whose installer
    // registered it); NoRights: the place we may not write.
    std::string where;
    // Windows: Packaged means registered by the installer, and the rights NoRights lacks are an
    // administrator's (Linux: a system package, and root's).
    bool byInstaller = false;
};

// How the administrator set a service to start.
struct StartSetting {
    enum class Kind {
        Automatic,  // with the machine (or, under systemd, with the unit that wants it)
        OnDemand,   // only when something asks for it
        Disabled,   // switched off: not to be started by this program
    };
    Kind kind = Kind::OnDemand;
    std::string word;  // the service manager's own word for it, for the log ("disabled", "masked")
};

// All strings are UTF-8. No member raises: failures come back as 0 or false.
class ServiceManager {
public:
    virtual ~ServiceManager() = default;

    // A handle on the local service manager; 0 when none is available to us. Full access when
    // this process has it; otherwise (Windows, a standard user) one that can still open, start,
    // stop and query the services whose security lets us, and registration() says NoRights.
    virtual ServiceHandle openManager() = 0;
    // Registers an own-process service that starts with the machine. 0 on failure, among
    // others when a service of that name exists already or the name is not usable.
    virtual ServiceHandle createService(ServiceHandle manager, const std::string& name,
                                        const std::string& displayName, const std::string& executablePath) = 0;
    // 0 when the service is not registered, the name is not usable, or the manager is 0.
    virtual ServiceHandle openService(ServiceHandle manager, const std::string& name) = 0;
    // Starts without arguments and without waiting. False on failure and for handle 0.
    virtual bool startService(ServiceHandle service) = 0;
    // Sends the stop control without waiting. False when refused and for handle 0.
    virtual bool stopService(ServiceHandle service) = 0;
    // Marks the registration for removal without waiting. False on failure and for handle 0.
    virtual bool deleteService(ServiceHandle service) = 0;
    // Current state: 1 stopped, 2 start pending, 3 stop pending, 4 running, 5 continue
    // pending, 6 pause pending, 7 paused. False (state untouched) when it cannot be read.
    virtual bool queryState(ServiceHandle service, std::uint32_t& currentState) = 0;
    // How the service is set to start. False (setting untouched) when it cannot be read, and by
    // default: a manager that cannot tell never reads as disabled.
    virtual bool queryStartSetting(ServiceHandle service, StartSetting& setting)
    {
        (void)service;
        (void)setting;
        return false;
    }
    // Releases a handle from this manager; no effect for 0.
    virtual void closeHandle(ServiceHandle handle) = 0;
    // How the named service may be handled; Own when the manager cannot tell or the manager
    // handle is 0.
    virtual ServiceRegistration registration(ServiceHandle manager, const std::string& name)
    {
        (void)manager;
        (void)name;
        return {};
    }
};

// The machine's own service manager (Windows: Service Control Manager; Linux: systemd).
std::unique_ptr<ServiceManager> createSystemServiceManager();

}  // namespace bathsrv::platform
