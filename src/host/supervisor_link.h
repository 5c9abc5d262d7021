#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace bathsrv {

class ServiceCycle;
class ServiceStatus;

// Keeps the service manager that started the process (systemd, Type=notify) informed:
// "READY=1" once the show step has bound the discovery port, "STATUS=" with the status record's
// summary line whenever it changes, "WATCHDOG=1" from this thread's event loop at half the
// interval the manager asked for, and "STOPPING=1" at a clean stop. A stuck event loop stops
// the watchdog messages, so the manager restarts the service. Without a notify channel
// (NOTIFY_SOCKET unset, or Windows) nothing is sent.
class SupervisorLink final : public QObject {
    Q_OBJECT
public:
    // Both must outlive the link. The watchdog starts at once when the manager asked for one.
    SupervisorLink(ServiceCycle& cycle, ServiceStatus& status, QObject* parent = nullptr);
    ~SupervisorLink() override;

    // Call when a stop request begins the clean stop, before the close query runs.
    void stopping();

    // The watchdog message interval in milliseconds; 0 when no watchdog was asked for.
    int watchdogIntervalMs() const;

private:
    void sendStatus();

    ServiceStatus& m_status;
    QTimer m_watchdog;
    QString m_lastStatus;  // a failed connect step every 10 s changes nothing worth sending
};

}  // namespace bathsrv
