#include "host/supervisor_link.h"

#include "host/service_cycle.h"
#include "host/service_status.h"
#include "platform/service_notifier.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace bathsrv {

namespace {

}  // namespace

SupervisorLink::SupervisorLink(ServiceCycle& cycle, ServiceStatus& status, QObject* parent)
    : QObject(parent), m_status(status)
{
    connect(&cycle, &ServiceCycle::listening, this, [this] {
        m_lastStatus = m_status.summaryLine();
        platform::notifyServiceManager("READY=1\nSTATUS=" + m_lastStatus.toStdString());
    });
    connect(&status, &ServiceStatus::changed, this, &SupervisorLink::sendStatus);

    // Half the manager's interval, so one late tick never costs a restart; the timer lives on
    // the event loop's thread, which is what the watchdog is meant to watch.
    const std::uint64_t usec = platform::watchdogIntervalUsec();
    if (usec > 0) {
        const std::uint64_t halfMs = std::max<std::uint64_t>(1, usec / 2000);
        m_watchdog.setInterval(int(std::min<std::uint64_t>(halfMs, std::uint64_t(INT32_MAX))));
        m_watchdog.setTimerType(Qt::PreciseTimer);
        connect(&m_watchdog, &QTimer::timeout, this, [] { platform::notifyServiceManager("WATCHDOG=1"); });
        m_watchdog.start();
    }
}

SupervisorLink::~SupervisorLink() = default;

void SupervisorLink::stopping()
{
    platform::notifyServiceManager("STOPPING=1");
}

int SupervisorLink::watchdogIntervalMs() const
{
    return m_watchdog.isActive() ? m_watchdog.interval() : 0;
}

void SupervisorLink::sendStatus()
{
    const QString line = m_status.summaryLine();
    if (line == m_lastStatus)
        return;
    m_lastStatus = line;
    platform::notifyServiceManager("STATUS=" + line.toStdString());
}

}  // namespace bathsrv
