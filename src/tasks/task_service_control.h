#pragma once

#include "platform/service_manager.h"
#include "tasks/task_service_names.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace bathsrv {

// Whose words the control speaks: the host writes "[name] 定时任务..." lines to the service
// log; the task editor writes its shorter lines to its service page's message box.
enum class TaskServiceTexts { Host, Editor };

// Installs, starts, stops, removes and describes a service through the machine's service
// manager. Failed calls are reported only by lines to the sink; nothing raises out of an
// operation and every handle opened is closed on every path. When no service manager is
// available the install and remove operations write nothing.
//
// A service that the system's packages installed is started, stopped and described like any
// other, but never registered over or removed; one that this process lacks the rights to
// register is still attempted. Either is said once in a line of its own, the first time it
// matters.
class TaskServiceControl final {
public:
    using LineSink = std::function<void(const QString& line)>;

    // `manager` must outlive this object; `sink` receives every line.
    TaskServiceControl(TaskServiceTexts variant, platform::ServiceManager& manager, LineSink sink);

    // Registers the service (auto start, own process) and starts it without waiting. An
    // existing registration is never opened: it gives the "not created" and "not started" lines.
    void InstallAndStartService(const QString& serviceName, const QString& displayName, const QString& executablePath);
    // Sends the stop control, then deletes the registration at once; one line for each step.
    void StopAndRemoveService(const QString& serviceName);
    // One line describing the state; the "not installed" text when the manager or the service
    // cannot be opened or the state is unknown; "Wait" for the pending states.
    QString ServiceStateText(const QString& serviceName);

    // Whether the service is one the system's packages installed (see above).
    bool isPackagedService(const QString& serviceName);

    // How the administrator set the service to start; nullopt when there is no manager, no such
    // service, or the setting cannot be read.
    std::optional<platform::StartSetting> startSetting(const QString& serviceName);
    // Whether the administrator switched the service off (disabled, or masked under systemd), so
    // that it is to be left alone. The first time it is found so, a line says why.
    bool isDisabled(const QString& serviceName);

private:
    void writeStart(bool host, const QString& prefix, bool started) const;
    void noticeOnce(const QString& serviceName, const platform::ServiceRegistration& registration);
    QString stateText(const QString& name, std::uint32_t state) const;
    QString notInstalledText(const QString& name) const;
    void write(const QString& line) const;

    TaskServiceTexts m_variant;
    platform::ServiceManager& m_manager;
    LineSink m_sink;
    QSet<QString> m_noticed;
};

}  // namespace bathsrv
