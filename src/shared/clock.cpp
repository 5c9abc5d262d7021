#include "shared/clock.h"

#include <QDateTime>

#include <limits>

namespace bathsrv {

DayTime SystemClock::now() const
{
    return localTimeAt(QDateTime::currentMSecsSinceEpoch());
}

DayTime SystemClock::localTimeAt(qint64 utcMs)
{
    // Reading UTC is cheap; turning it into local time reads the time-zone rules, a stat() of
    // the zone file each time. The offset from UTC changes only on whole seconds, so it is worked
    // out once a second, per thread, and shared by every caller of that thread (the discovery
    // endpoint asks for each request it answers).
    struct Cache {
        qint64 second = std::numeric_limits<qint64>::min();
        qint64 offsetMs = 0;
    };
    thread_local Cache cache;
    const qint64 second = floorDiv(utcMs, 1000);
    if (second != cache.second) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second);
        cache.offsetMs = DayTime::fromDateTime(local).milliseconds() - second * 1000;
        cache.second = second;
    }
    return DayTime::fromMilliseconds(utcMs + cache.offsetMs);
}

}  // namespace bathsrv
