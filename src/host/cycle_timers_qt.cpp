/*
 * Implements the cycle timers on QTimer: the factory returns a timer that is off, and once started
 * the event loop calls its handler on each timeout.
 */
#include "host/cycle_timers_qt.h"

#include <QTimer>

namespace bathsrv {

namespace {

class QtCycleTimer final : public CycleTimer {
public:
    QtCycleTimer(int intervalMs, std::function<void()> onTick) : m_onTick(std::move(onTick))
    {
        m_timer.setInterval(intervalMs);
        m_timer.setTimerType(Qt::CoarseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { m_onTick(); });
    }

    void start() override
    {
        // QTimer::start() on a running timer begins the interval anew, so without this check
        // repeated calls could keep putting off the tick.
        if (!m_timer.isActive())
            m_timer.start();
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    int interval() const override { return m_timer.interval(); }

private:
    QTimer m_timer;
    std::function<void()> m_onTick;
};

}  // namespace

std::unique_ptr<CycleTimer> QtCycleTimerFactory::create(int intervalMs, std::function<void()> onTick)
{
    return std::make_unique<QtCycleTimer>(intervalMs, std::move(onTick));
}

}  // namespace bathsrv
