#pragma once

#include "host/host_settings.h"
#include "shared/app_directory.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace bathsrv {

class BillingEngine;
class BillingLeaseKeeper;
class CompanionPrograms;
class CycleTimer;
class CycleTimerFactory;
class DiscoveryEndpoint;
class QueryHelpers;
class ServiceLog;
class TaskServiceControl;
class TDMMain;

// What the cycle works on. Everything is owned elsewhere (by ServiceHost) and outlives it.
struct ServiceCycleParts {
    ServiceLog& log;
    TDMMain& dataModule;
    QueryHelpers& db;
    BillingEngine& billing;
    // Whether this process may bill the database: asked before every pass.
    BillingLeaseKeeper& lease;
    DiscoveryEndpoint& discovery;
    TaskServiceControl& taskService;
    CompanionPrograms& companions;
    CycleTimerFactory& timers;
    AppDirectory appDir;
    HostSettings host;
    // Registers the program to start with the system; raises Failure when refused. Empty: the
    // run does not register itself (headless, tests).
    std::function<void()> registerAutoStart;
};

// The engine of the service, shared by the tray program and the headless run: the start-up
// steps, the hide, connect and update timers, the error router and the close query. Every
// step runs on the thread that owns the object; an error escaping a step never leaves it but
// goes through RouteException into the service log.
class ServiceCycle final : public QObject {
    Q_OBJECT
public:
    static constexpr int kHideIntervalMs = 500;
    static constexpr int kConnectIntervalMs = 10'000;
    static constexpr int kUpdateIntervalMs = 10'000;

    explicit ServiceCycle(ServiceCycleParts parts, QObject* parent = nullptr);
    ~ServiceCycle() override;

    // At creation: the router is ready, the program registers for automatic start (when the
    // parts carry a registration; a refusal is routed and ends the step), the billing page
    // offset returns to 0.
    void FormCreate();
    // Runs once (later calls do nothing): binds the discovery port, logs
    // "服务开始进入客户端连接监听状态...", switches the hide timer on, logs the task service's
    // state and installs and starts it when its executable is present and it is not running.
    // A port that cannot be bound is routed and ends the step: the service then never
    // connects in this run.
    void FormShow();
    // Emits hideRequested(), then starts the update server program when present.
    void Btn_BackServerClick();
    // Stops and removes the task service. Closing is never refused.
    void FormCloseQuery();
    // The application-wide error router: a connection-failure text sends the service back to
    // connecting; every message becomes a line of the service log.
    void RouteException(const QString& message);

    // Tick handlers of the three timers; public so a view or a test can name them.
    void Timer_HideTimer();
    void Timer_ConnTimer();
    void Timer_UpdateTimer();

    bool IsConnected() const { return m_connected; }
    int UpdateCount() const { return m_updateCount; }
    bool ProductLineFlag() const { return m_parts.host.productLine; }

    const CycleTimer& Timer_Hide() const { return *m_hideTimer; }
    const CycleTimer& Timer_Conn() const { return *m_connTimer; }
    const CycleTimer& Timer_Update() const { return *m_updateTimer; }

Q_SIGNALS:
    // The view goes to the notification area (headless: nothing happens).
    void hideRequested();
    // lblDBase ("数据库： MiniSQL") shown or hidden by the connect step.
    void databaseLabelVisibleChanged(bool visible);
    // A billing pass of the update step has completed.
    void billingPassCompleted();
    // A billing pass of the update step failed with `message` (already in the service log).
    void billingPassFailed(const QString& message);
    // The lease's role changed: this process took over billing, stands by while another bills,
    // or, without its database, does not know yet.
    void billingRoleChanged();
    // The show step bound the discovery port: the service is listening for workstations.
    void listening();
    // A connect step ended, successfully or not (a raised failure has been routed by then).
    void connectStepFinished(bool connected);
    // A connected service lost its connection and went back to connecting.
    void disconnected();

private:
    // Runs one step, sending whatever escapes it to the router.
    void guarded(const std::function<void()>& step);
    void backToConnecting();
    // Asks for the billing lease: true when this process bills. A failure to ask is a failed
    // pass; a change of role is logged once.
    bool claimBilling();
    // Runs a step of the update tick; what escapes it is a failed pass. False when it failed.
    bool passStep(const std::function<void()>& step);
    void passFailed(const QString& message, bool connectionGone);
    void announceRole();

    ServiceCycleParts m_parts;
    std::unique_ptr<CycleTimer> m_hideTimer;
    std::unique_ptr<CycleTimer> m_connTimer;
    std::unique_ptr<CycleTimer> m_updateTimer;
    bool m_connected = false;
    bool m_shown = false;
    int m_announcedRole = -1;
    int m_lastKnownRole = -1;
    QString m_announcedHolder;
    int m_updateCount = 0;
};

}  // namespace bathsrv
