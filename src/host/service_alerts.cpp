/*
 * Turns the signals of the service cycle into two alerts and a status text. The slots keep a count
 * of failed passes and the start of an outage, and setActive() alone switches an alert and
 * announces it. There is no timer here: an outage is measured only when a signal arrives, so its
 * alert comes with the first failure signal at or after the limit.
 */
#include "host/service_alerts.h"

#include "host/service_cycle.h"
#include "shared/clock.h"

namespace bathsrv {

ServiceAlerts::ServiceAlerts(ServiceCycle& cycle, const Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock)
{
    connect(&cycle, &ServiceCycle::billingPassCompleted, this, &ServiceAlerts::onPassCompleted);
    connect(&cycle, &ServiceCycle::billingPassFailed, this, &ServiceAlerts::onPassFailed);
    connect(&cycle, &ServiceCycle::connectStepFinished, this, &ServiceAlerts::onConnectStepFinished);
    connect(&cycle, &ServiceCycle::disconnected, this, &ServiceAlerts::onDisconnected);
}

ServiceAlerts::~ServiceAlerts() = default;

bool ServiceAlerts::isActive(Alert alert) const
{
    return alert == Alert::BillingFailing ? m_billingActive : m_unreachableActive;
}

QStringList ServiceAlerts::statusLines() const
{
    QStringList lines;
    lines << QStringLiteral("上次成功计费：")
                 + (m_lastPass ? m_lastPass->toSqlText() : QStringLiteral("尚无"));
    if (m_unreachableActive)
        lines << raisedText(Alert::DatabaseUnreachable);
    if (m_billingActive)
        lines << raisedText(Alert::BillingFailing);
    return lines;
}

QString ServiceAlerts::raisedText(Alert alert)
{
    switch (alert) {
    case Alert::BillingFailing:
        return QStringLiteral("自动计费已连续3次失败，房间费可能没有计入，请检查数据库。");
    case Alert::DatabaseUnreachable:
        return QStringLiteral("无法连接数据库已超过1分钟，自动计费已暂停，请检查数据库服务器。");
    }
    return {};
}

QString ServiceAlerts::clearedText(Alert alert)
{
    switch (alert) {
    case Alert::BillingFailing:
        return QStringLiteral("自动计费已恢复正常。");
    case Alert::DatabaseUnreachable:
        return QStringLiteral("数据库已重新连接，自动计费继续进行。");
    }
    return {};
}

void ServiceAlerts::onPassCompleted()
{
    m_failedInRow = 0;
    m_lastPass = m_clock.now();
    // A pass that completed reached the database.
    m_unreachableSince.reset();
    setActive(Alert::BillingFailing, false);
    setActive(Alert::DatabaseUnreachable, false);
    // Sent even when no alert was cleared, because the time of the last pass has changed.
    Q_EMIT statusChanged();
}

void ServiceAlerts::onPassFailed()
{
    // The count stops at the limit, so failedPassesInRow() reads 3 after the third failure and
    // after the tenth.
    if (m_failedInRow < kFailedPassesToWarn)
        ++m_failedInRow;
    if (m_failedInRow >= kFailedPassesToWarn)
        setActive(Alert::BillingFailing, true);
    // A failed pass does not start an outage, as it may fail for other reasons; it only measures
    // one already begun.
    checkUnreachable();
}

void ServiceAlerts::onConnectStepFinished(bool connected)
{
    if (connected) {
        m_unreachableSince.reset();
        // BillingFailing stays raised here: a connection alone does not prove that billing works
        // again.
        setActive(Alert::DatabaseUnreachable, false);
        return;
    }
    markUnreachable();
    checkUnreachable();
}

void ServiceAlerts::onDisconnected()
{
    markUnreachable();
    checkUnreachable();
}

void ServiceAlerts::markUnreachable()
{
    const DayTime now = m_clock.now();
    // A running outage keeps its first time, or every failed connect step would restart the
    // minute. With failures every 10 s from 12:00:00, the alert is raised at 12:01:00, when the
    // difference reaches 60,000 ms.
    if (!m_unreachableSince || now < *m_unreachableSince)
        m_unreachableSince = now;
}

void ServiceAlerts::checkUnreachable()
{
    if (!m_unreachableSince)
        return;
    const DayTime now = m_clock.now();
    // Reached after a failed pass, which does not go through markUnreachable(). An alert already
    // raised stays raised.
    if (now < *m_unreachableSince) {
        m_unreachableSince = now;
        return;
    }
    if (now.milliseconds() - m_unreachableSince->milliseconds() >= kUnreachableMsToWarn)
        setActive(Alert::DatabaseUnreachable, true);
}

void ServiceAlerts::setActive(Alert alert, bool active)
{
    bool& flag = alert == Alert::BillingFailing ? m_billingActive : m_unreachableActive;
    // Repeated failures end here, so an alert is announced once until it is cleared.
    if (flag == active)
        return;
    // Set before the signals, so that a slot calling isActive() or statusLines() sees the new
    // state.
    flag = active;
    if (active)
        Q_EMIT raised(alert, raisedText(alert));
    else
        Q_EMIT cleared(alert, clearedText(alert));
    Q_EMIT statusChanged();
}

}  // namespace bathsrv
