#pragma once

#include "shared/day_time.h"

namespace bathsrv {

// Source of "now" for everything that bills or stamps times; tests set it by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DayTime now() const = 0;
};

// The local clock of this PC.
class SystemClock final : public Clock {
public:
    DayTime now() const override;
    // The local wall-clock time at a moment given in milliseconds since the epoch (UTC).
    static DayTime localTimeAt(qint64 utcMs);
};

// A clock that shows whatever it was last set to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(DayTime t = {}) : m_now(t) {}
    DayTime now() const override { return m_now; }
    void set(DayTime t) { m_now = t; }
    void advanceMs(qint64 ms) { m_now = DayTime::fromMilliseconds(m_now.milliseconds() + ms); }

private:
    DayTime m_now;
};

}  // namespace bathsrv
