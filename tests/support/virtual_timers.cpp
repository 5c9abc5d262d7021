/*
 * Runs cycle timers on virtual time, so that hours of ticks pass without waiting. Timers register
 * with their owner, and advanceTo() repeatedly picks the earliest one due, moves the clock to that
 * instant and calls its tick.
 */
#include "support/virtual_timers.h"

#include <algorithm>

namespace bathsrv::test {

class VirtualTimers::Timer final : public CycleTimer {
public:
    Timer(VirtualTimers& owner, int intervalMs, std::function<void()> onTick)
        : m_owner(&owner), m_interval(intervalMs), m_onTick(std::move(onTick))
    {
    }
    ~Timer() override
    {
        // The owner is null when it was destroyed first; its destructor clears the pointer in the
        // timers still alive.
        if (m_owner)
            m_owner->forget(this);
    }

    void start() override
    {
        // Starting a running timer leaves its due time alone.
        if (m_active)
            return;
        m_active = true;
        m_due = m_owner->m_now + m_interval;
        m_order = m_owner->m_nextOrder++;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    int interval() const override { return m_interval; }

    VirtualTimers* m_owner;
    int m_interval;
    std::function<void()> m_onTick;
    bool m_active = false;
    qint64 m_due = 0;
    quint64 m_order = 0;  // ties at one instant run in the order the timers were switched on
};

VirtualTimers::VirtualTimers(DayTime start) : m_clock(start), m_start(start) {}

VirtualTimers::~VirtualTimers()
{
    for (Timer* t : m_timers)
        t->m_owner = nullptr;
}

std::unique_ptr<CycleTimer> VirtualTimers::create(int intervalMs, std::function<void()> onTick)
{
    // At least 1 ms, because with an interval of 0 the due time would never move on and
    // advanceTo() would loop forever.
    auto timer = std::make_unique<Timer>(*this, std::max(intervalMs, 1), std::move(onTick));
    m_timers.push_back(timer.get());
    return timer;
}

void VirtualTimers::forget(Timer* timer)
{
    m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end());
}

VirtualTimers::Timer* VirtualTimers::nextDue(qint64 until) const
{
    Timer* best = nullptr;
    for (Timer* t : m_timers) {
        if (!t->m_active || t->m_due > until)
            continue;
        if (!best || t->m_due < best->m_due || (t->m_due == best->m_due && t->m_order < best->m_order))
            best = t;
    }
    return best;
}

void VirtualTimers::advance(qint64 ms)
{
    advanceTo(m_now + ms);
}

void VirtualTimers::advanceTo(qint64 target)
{
    while (Timer* t = nextDue(target)) {
        m_now = t->m_due;
        m_clock.set(DayTime::fromMilliseconds(m_start.milliseconds() + m_now));
        // Rescheduled before the tick, which may stop or destroy the timer. The new order number
        // puts it behind others due at the same instant: with 10 ms and 15 ms timers started
        // together, the 15 ms one runs first at 30.
        t->m_due += t->m_interval;
        t->m_order = m_nextOrder++;
        // Copied: the tick may destroy its own timer.
        const std::function<void()> tick = t->m_onTick;
        tick();
    }
    // Covers the stretch after the last tick; a target in the past never turns the clock back.
    if (target > m_now) {
        m_now = target;
        m_clock.set(DayTime::fromMilliseconds(m_start.milliseconds() + m_now));
    }
}

}  // namespace bathsrv::test
