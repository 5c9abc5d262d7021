#pragma once

#include "shared/app_directory.h"
#include "shared/day_time.h"

#include <QDate>
#include <QObject>
#include <QTimer>

namespace bathsrv {

class Clock;

// Keeps the daily logs of the application folder, ServiceLog/ and TaskLog/, for a number of
// days (`logdays` of system.ini): the older ones are removed when this object is made (at the
// service's start) and again after every midnight by the service's clock.
class ServiceLogRetention final : public QObject {
    Q_OBJECT
public:
    // `clock` must outlive this object. keepDays 0 keeps every file.
    ServiceLogRetention(AppDirectory appDir, const Clock& clock, int keepDays, QObject* parent = nullptr);

    // Removes the expired files if the clock's day has changed since the last removal, then
    // sets the next check. The timer calls it; so may anyone.
    void check();

    // The wait from `now` until the next check: one second after the next midnight, but never
    // more than an hour, so a clock that is set or jumps is caught up within the hour.
    static qint64 msUntilNextCheck(DayTime now);

    // The day of the last removal.
    QDate lastDay() const { return m_lastDay; }

private:
    AppDirectory m_appDir;
    const Clock& m_clock;
    int m_keepDays;
    QDate m_lastDay;
    QTimer m_timer;
};

}  // namespace bathsrv
