#pragma once

#include "platform/service_manager.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace bathsrv::platform {

// Where the systemd service manager lives; tests point these at a temporary folder and a
// stand-in systemctl.
struct SystemdLocations {
    QString unitFolder = QStringLiteral("/etc/systemd/system");  // where our unit files go
    QString runtimeMarker = QStringLiteral("/run/systemd/system");  // exists while systemd runs
    QString systemctl;  // empty: "systemctl" from the PATH
    int commandTimeoutMs = 60'000;
};

// Services as systemd units: <name>.service in the unit folder (Type=simple, the executable as
// ExecStart, the display name as Description, wanted by multi-user.target), enabled when
// created, started and stopped without waiting, disabled and removed on delete. systemctl is
// run with argument lists, never through a shell.
//
// The manager is unavailable (openManager gives 0) when systemd is not running or systemctl is
// missing. Without write access to the unit folder (a service running as its own user) units are
// still queried, started and stopped (as far as polkit lets us), but none is created or removed.
// A unit whose file lies outside the unit folder belongs to a package: it is never created over
// or removed (registration() says Packaged). Names systemd cannot take as a unit name
// (anything but ASCII letters, digits, ":", "_", ".", "-"; a leading "." or "-"; "/") are
// refused, so no name can reach outside the unit folder or read as an option.
class SystemdServiceManager final : public ServiceManager {
public:
    explicit SystemdServiceManager(SystemdLocations locations = {});

    ServiceHandle openManager() override;
    ServiceHandle createService(ServiceHandle manager, const std::string& name, const std::string& displayName,
                                const std::string& executablePath) override;
    ServiceHandle openService(ServiceHandle manager, const std::string& name) override;
    bool startService(ServiceHandle service) override;
    bool stopService(ServiceHandle service) override;
    // Removes only a unit that lives in our unit folder: units installed by packages elsewhere,
    // and masks, are not ours to remove (false).
    bool deleteService(ServiceHandle service) override;
    bool queryState(ServiceHandle service, std::uint32_t& currentState) override;
    // From the unit file's state: disabled or masked units are Disabled, enabled ones Automatic.
    bool queryStartSetting(ServiceHandle service, StartSetting& setting) override;
    void closeHandle(ServiceHandle handle) override;
    ServiceRegistration registration(ServiceHandle manager, const std::string& name) override;

    // A usable service name (see above).
    static bool isValidServiceName(const QString& name);
    // The unit file text, or nullopt when the path is not absolute or a value holds a control
    // character (or the description ends in a backslash, which would join the next line).
    static std::optional<QString> unitFileText(const QString& displayName, const QString& executablePath);
    // One ExecStart argument in systemd's quoting: double quotes, "\" and """ escaped with
    // "\", "%" and "$" doubled so that neither specifiers nor variables are expanded.
    static QString quoteExecArgument(const QString& argument);
    // The state 1..7 for systemd's ActiveState and FreezerState; nullopt for unknown states.
    static std::optional<std::uint32_t> stateFor(const QString& activeState, const QString& freezerState);
    // The start setting for systemd's LoadState and UnitFileState; nullopt for a unit systemd
    // does not know.
    static std::optional<StartSetting> startSettingFor(const QString& loadState, const QString& unitFileState);

private:
    struct Entry {
        bool isManager = false;
        QString unit;  // "<name>.service" for a service handle
    };
    struct Run {
        bool ok = false;  // started, finished, exit code 0
        QString out;
    };

    Run systemctl(const QStringList& arguments) const;
    std::map<QString, QString> show(const QString& unit, const QStringList& properties) const;
    const Entry* entry(ServiceHandle handle, bool wantManager) const;
    ServiceHandle add(Entry e);
    QString unitPath(const QString& unit) const;
    bool unitFolderWritable() const;

    SystemdLocations m_where;
    std::map<ServiceHandle, Entry> m_handles;
    ServiceHandle m_next = 1;
};

}  // namespace bathsrv::platform
