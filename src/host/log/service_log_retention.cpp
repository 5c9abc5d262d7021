/*
 * Removes expired daily logs from two folders, at most once for each change of the clock's day.
 * The constructor runs the first check, and check() then rearms the single-shot timer itself, with
 * a wait worked out afresh from the clock.
 */
#include "host/log/service_log_retention.h"

#include "db/dated_log_files.h"
#include "shared/clock.h"

#include <algorithm>

namespace bathsrv {

namespace {

constexpr qint64 kMsPerDay = DayTime::kMsPerDay;
constexpr qint64 kLongestWaitMs = 60LL * 60 * 1000;
constexpr qint64 kAfterMidnightMs = 1000;

}  // namespace

ServiceLogRetention::ServiceLogRetention(AppDirectory appDir, const Clock& clock, int keepDays, QObject* parent)
    : QObject(parent), m_appDir(std::move(appDir)), m_clock(clock), m_keepDays(keepDays)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ServiceLogRetention::check);
    check();
}

qint64 ServiceLogRetention::msUntilNextCheck(DayTime now)
{
    // Adding a day before the second remainder keeps negative times in range: -1 ms becomes the
    // last millisecond of a day. At 23:30:00 the wait is 1,800,000 + 1,000 ms; at noon the hour's
    // limit applies.
    const qint64 intoDay = ((now.milliseconds() % kMsPerDay) + kMsPerDay) % kMsPerDay;
    return std::min(kMsPerDay - intoDay + kAfterMidnightMs, kLongestWaitMs);
}

void ServiceLogRetention::check()
{
    const DayTime now = m_clock.now();
    const QDate today = now.date();
    if (today != m_lastDay) {
        m_lastDay = today;
        for (const char* folder : {"ServiceLog", "TaskLog"})
            datedlogs::removeExpired(m_appDir.file(QString::fromLatin1(folder)), today, m_keepDays);
    }
    if (m_keepDays > 0)
        m_timer.start(int(msUntilNextCheck(now)));
}

}  // namespace bathsrv
