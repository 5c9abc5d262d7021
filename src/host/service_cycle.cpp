#include "host/service_cycle.h"

#include "billing/billing_engine.h"
#include "billing/lease/billing_lease_keeper.h"
#include "db/connection_failure.h"
#include "db/query_helpers.h"
#include "db/service_data_module.h"
#include "host/companion_programs.h"
#include "host/cycle_timers.h"
#include "host/discovery/discovery_endpoint.h"
#include "host/log/service_log.h"
#include "shared/failure.h"
#include "tasks/task_service_control.h"
#include "tasks/task_service_names.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace bathsrv {

namespace {

QString listeningLine()
{
    return QStringLiteral("服务开始进入客户端连接监听状态...");
}

}  // namespace

ServiceCycle::ServiceCycle(ServiceCycleParts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    m_hideTimer = m_parts.timers.create(kHideIntervalMs, [this] { guarded([this] { Timer_HideTimer(); }); });
    m_connTimer = m_parts.timers.create(kConnectIntervalMs, [this] {
        guarded([this] { Timer_ConnTimer(); });
        Q_EMIT connectStepFinished(m_connected);
    });
    m_updateTimer = m_parts.timers.create(kUpdateIntervalMs, [this] { guarded([this] { Timer_UpdateTimer(); }); });
}

ServiceCycle::~ServiceCycle() = default;

void ServiceCycle::guarded(const std::function<void()>& step)
{
    // An exception must never unwind through the event loop: whatever escapes a step is the
    // router's.
    try {
        step();
    } catch (const Failure& failure) {
        RouteException(failure.message());
    } catch (const std::exception& e) {
        RouteException(QString::fromUtf8(e.what()));
    } catch (...) {
        RouteException(QStringLiteral("unknown error"));
    }
}

void ServiceCycle::RouteException(const QString& message)
{
    if (IsConnectionFailureText(message))
        backToConnecting();
    m_parts.log.append(message);
}

void ServiceCycle::backToConnecting()
{
    const bool wasConnected = m_connected;
    m_connected = false;
    m_connTimer->start();
    m_updateTimer->stop();
    // A process without its database cannot bill: another may take over meanwhile.
    m_parts.lease.release();
    announceRole();
    if (wasConnected)
        Q_EMIT disconnected();
}

void ServiceCycle::FormCreate()
{
    guarded([this] {
        if (m_parts.registerAutoStart)
            m_parts.registerAutoStart();
        m_parts.billing.pass.BillingPageOffset = 0;
    });
}

void ServiceCycle::FormShow()
{
    if (m_shown)
        return;
    m_shown = true;
    guarded([this] {
        m_parts.discovery.start(m_parts.host.udpPort);
        if (m_parts.discovery.isActive()) {
            m_parts.log.append(listeningLine());
            Q_EMIT listening();
        }
        m_hideTimer->start();

        const QString state = m_parts.taskService.ServiceStateText(task_service::serviceName());
        m_parts.log.append(state);
        if (state.contains(QStringLiteral("运行中")))
            return;
        // A runner the administrator switched off runs elsewhere (another machine on the same
        // database): a second one would carry out every task twice.
        if (m_parts.taskService.isDisabled(task_service::serviceName()))
            return;
        const QString executable = m_parts.appDir.programFile(task_service::executableFileName());
        // A task runner that the system's packages or the installer registered runs from their
        // registration, not from here.
        if (QFileInfo(executable).isFile() || m_parts.taskService.isPackagedService(task_service::serviceName()))
            m_parts.taskService.InstallAndStartService(task_service::serviceName(), task_service::displayName(),
                                                       QDir::toNativeSeparators(executable));
    });
}

void ServiceCycle::Timer_HideTimer()
{
    m_hideTimer->stop();
    Btn_BackServerClick();
    m_connTimer->start();
}

void ServiceCycle::Btn_BackServerClick()
{
    Q_EMIT hideRequested();
    m_parts.companions.startIfPresent(CompanionPrograms::updateServer());
}

void ServiceCycle::Timer_ConnTimer()
{
    m_connTimer->stop();
    m_updateTimer->start();
    m_connected = m_parts.dataModule.ConnectDatabase();
    if (!m_connected)
        return;

    const bool embedded = m_parts.dataModule.connectionSettings().serverName.contains(QLatin1Char(','));
    m_parts.log.append(embedded ? QStringLiteral("√连接MiniSQL服务成功！") : QStringLiteral("√连接SQL服务成功！"));
    Q_EMIT databaseLabelVisibleChanged(embedded);

    m_parts.db.ExecuteSql(QStringLiteral("update sys_netnode set sp_ver=") +
                          (ProductLineFlag() ? QStringLiteral("1") : QStringLiteral("0")));
}

void ServiceCycle::Timer_UpdateTimer()
{
    // While another process bills, the lease is asked at every tick, not only at this process's
    // own turn: the hand-over then follows the holder's end within one tick.
    const bool wasStandingBy = m_parts.lease.role() == BillingRole::StandingBy;
    if (m_updateCount == 0 || wasStandingBy) {
        bool bills = false;
        if (!passStep([this, &bills] { bills = claimBilling(); }))
            return;
        if (bills && wasStandingBy)
            m_updateCount = 0;  // taken over between two turns: bill at once
        if (bills && m_updateCount == 0) {
            if (!passStep([this] { m_parts.billing.RunBillingPass(); }))
                return;
            Q_EMIT billingPassCompleted();
        }
    }
    m_updateCount = m_updateCount >= 3 ? 0 : m_updateCount + 1;
}

bool ServiceCycle::passStep(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const Failure& failure) {
        passFailed(failure.message(), failure.isConnectionLost());
    } catch (const std::exception& e) {
        passFailed(QString::fromUtf8(e.what()), false);
    }
    return false;
}

void ServiceCycle::passFailed(const QString& message, bool connectionGone)
{
    m_parts.log.append(message);
    // A pass that lost the connection itself would fail the same way on every tick for the rest
    // of the run: reconnect instead. A service that never connected (settings missing) has
    // nothing to reconnect and keeps retrying the pass.
    if (connectionGone && m_connected)
        backToConnecting();
    Q_EMIT billingPassFailed(message);
}

bool ServiceCycle::claimBilling()
{
    try {
        const bool bills = m_parts.lease.claim() == BillingRole::Billing;
        announceRole();
        return bills;
    } catch (...) {
        announceRole();
        throw;
    }
}

void ServiceCycle::announceRole()
{
    const BillingRole role = m_parts.lease.role();
    const QString holder = role == BillingRole::StandingBy ? describeHolderInChinese(m_parts.lease.holder()) : QString();
    if (int(role) == m_announcedRole && holder == m_announcedHolder)
        return;
    // Stood by before, whatever came between (a lost connection): this process takes over.
    const bool tookOver = role == BillingRole::Billing && m_lastKnownRole == int(BillingRole::StandingBy);
    if (role != BillingRole::Undecided)
        m_lastKnownRole = int(role);
    m_announcedRole = int(role);
    m_announcedHolder = holder;
    // Billing is what a service does: only taking over from another process is news.
    if (tookOver) {
        m_parts.log.append(QStringLiteral("原计费进程已不再计费，本程序接管此数据库的自动计费。"));
    } else if (role == BillingRole::StandingBy) {
        m_parts.log.append(QStringLiteral("此数据库的自动计费由另一进程进行（%1），本程序待命，不计费；该进程结束后由本程序接管。")
                               .arg(holder));
    }
    Q_EMIT billingRoleChanged();
}

void ServiceCycle::FormCloseQuery()
{
    guarded([this] { m_parts.taskService.StopAndRemoveService(task_service::serviceName()); });
}

}  // namespace bathsrv
