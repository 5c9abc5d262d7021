#include "host/service_cycle.h"

#include "host/cycle_timers.h"

namespace bathsrv {

ServiceCycle::ServiceCycle(ServiceCycleParts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    m_hideTimer = m_parts.timers.create(kHideIntervalMs, [this] { Timer_HideTimer(); });
    m_connTimer = m_parts.timers.create(kConnectIntervalMs, [this] { Timer_ConnTimer(); });
    m_updateTimer = m_parts.timers.create(kUpdateIntervalMs, [this] { Timer_UpdateTimer(); });
}

ServiceCycle::~ServiceCycle() = default;

void ServiceCycle::FormCreate() {}
void ServiceCycle::FormShow() {}
void ServiceCycle::Btn_BackServerClick() { Q_EMIT hideRequested(); }
void ServiceCycle::FormCloseQuery() {}
void ServiceCycle::RouteException(const QString&) {}
void ServiceCycle::Timer_HideTimer() {}
void ServiceCycle::Timer_ConnTimer() {}
void ServiceCycle::Timer_UpdateTimer() {}
void ServiceCycle::guarded(const std::function<void()>& step) { step(); }
void ServiceCycle::backToConnecting() {}

}  // namespace bathsrv
