#pragma once

#include "host/cycle_timers.h"
#include "shared/clock.h"

#include <QtGlobal>

#include <functional>
#include <vector>

namespace bathsrv::test {

// Cycle timers on a virtual timeline: nothing ticks until the test advances time, and then
// every due tick runs in order, with the clock showing the tick's instant. Handlers take no
// virtual time. Timers may be created, switched and destroyed from inside a tick.
class VirtualTimers final : public CycleTimerFactory {
public:
    // The clock starts at `start` and moves with the timeline.
    explicit VirtualTimers(DayTime start);
    ~VirtualTimers() override;
    VirtualTimers(const VirtualTimers&) = delete;
    VirtualTimers& operator=(const VirtualTimers&) = delete;

    std::unique_ptr<CycleTimer> create(int intervalMs, std::function<void()> onTick) override;

    // Runs every tick due up to `elapsedMs()` + `ms`, then leaves the timeline there.
    void advance(qint64 ms);
    // Advances to an absolute point of the timeline (no effect when it lies behind).
    void advanceTo(qint64 elapsedMs);

    // Milliseconds since the timeline started.
    qint64 elapsedMs() const { return m_now; }
    ManualClock& clock() { return m_clock; }
    const ManualClock& clock() const { return m_clock; }

private:
    class Timer;
    friend class Timer;
    void forget(Timer* timer);
    Timer* nextDue(qint64 until) const;

    ManualClock m_clock;
    DayTime m_start;
    qint64 m_now = 0;
    quint64 m_nextOrder = 0;
    std::vector<Timer*> m_timers;
};

}  // namespace bathsrv::test
