/*
 * Turns a task row into the moments at which it is due. The constructor reads the columns once
 * into plain numbers, with times of day as milliseconds after midnight, and keeps the first reason
 * found why the schedule cannot be carried out. dueSlot() then walks back day by day from now,
 * asking latestSlotOn(), which asks runsOn() whether the day counts. Once a reason is set, no slot
 * is given.
 */
#include "tasks/task_schedule.h"

#include "tasks/task_record.h"

#include <algorithm>

namespace bathsrv {

namespace {

DayTime midnightOf(QDate day)
{
    return DayTime::fromDateAndTime(day, QTime(0, 0));
}

// Only the time of day of these columns carries meaning; their date part is whatever the
// editor stored (2017-07-01 for new tasks).
qint64 timeOfDayMs(DayTime t)
{
    // For example, 08:00:00 gives 28800000 on whatever date it is stored.
    return t.milliseconds() - midnightOf(t.date()).milliseconds();
}

}  // namespace

std::optional<qint64> TaskSchedule::unitMilliseconds(const QString& cycletype)
{
    // A char(8) column comes back padded with blanks.
    const QString unit = cycletype.trimmed();
    if (unit == u"小时")
        return 3'600'000;
    if (unit == u"分钟")
        return 60'000;
    if (unit == u"秒钟")
        return 1'000;
    return std::nullopt;
}

TaskSchedule::TaskSchedule(const TaskRecord& r)
{
    m_active = r.isActive.value_or(false);
    m_runFreq = r.RunFreq.value_or(0);
    m_dayFreq = r.DayFreq.value_or(0);
    // The first reason stays; later checks still run but do not replace it.
    const auto fail = [this](const QString& why) {
        if (m_problem.isEmpty())
            m_problem = why;
    };

    if (r.begindate)
        m_firstDay = r.begindate->date();
    if (r.isenddate.value_or(false)) {
        if (!r.enddate)
            fail(QStringLiteral("设置了结束日期标志但没有结束日期"));
        else
            m_lastDay = r.enddate->date();
    }
    if (m_firstDay && m_lastDay && *m_lastDay < *m_firstDay)
        fail(QStringLiteral("结束日期早于开始日期"));

    switch (m_runFreq) {
    case 1:
        break;
    case 2: {
        const std::optional<bool> flags[7] = {r.week1, r.week2, r.week3, r.week4, r.week5, r.week6, r.week7};
        for (int i = 0; i < 7; ++i)
            m_weekdays[std::size_t(i)] = flags[i].value_or(false);
        if (std::none_of(m_weekdays.begin(), m_weekdays.end(), [](bool b) { return b; }))
            fail(QStringLiteral("每周执行但没有选择星期"));
        break;
    }
    case 3: {
        const std::optional<int> days[4] = {r.monthday1, r.monthday2, r.monthday3, r.monthday4};
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            const int d = days[i].value_or(0);
            // A day outside 1..31 becomes 0, which no date has as its day, so runsOn() needs no
            // check for empty entries: 15, 0, 45 and NULL are kept as 15, 0, 0, 0.
            m_monthDays[std::size_t(i)] = (d >= 1 && d <= 31) ? d : 0;
            any = any || m_monthDays[std::size_t(i)] != 0;
        }
        if (!any)
            fail(QStringLiteral("每月执行但没有选择日期"));
        break;
    }
    default:
        fail(QStringLiteral("执行频率无效: %1").arg(r.RunFreq ? QString::number(*r.RunFreq) : QStringLiteral("空")));
    }

    switch (m_dayFreq) {
    case 1:
        if (!r.onetime)
            fail(QStringLiteral("没有设置一次执行的时间"));
        else
            m_onceMs = timeOfDayMs(*r.onetime);
        break;
    case 2: {
        // With "秒钟" and 5 the interval becomes 5 * 1000 = 5000 ms. The product is taken in 64
        // bits, so even the largest int count of hours fits.
        const std::optional<qint64> unit = unitMilliseconds(r.cycletype.value_or(QString()));
        const int interval = r.cycleInterval.value_or(0);
        if (!unit)
            fail(QStringLiteral("周期类型无效: %1").arg(r.cycletype.value_or(QStringLiteral("空"))));
        else if (interval <= 0)
            fail(QStringLiteral("间隔时间无效: %1").arg(interval));
        else
            m_intervalMs = *unit * interval;
        if (!r.cyclestart || !r.cyclestop) {
            fail(QStringLiteral("没有设置循环开始或结束时间"));
        } else {
            m_startMs = timeOfDayMs(*r.cyclestart);
            m_stopMs = timeOfDayMs(*r.cyclestop);
            // Equal start and stop times are accepted and give one slot a day.
            if (m_stopMs < m_startMs)
                fail(QStringLiteral("循环结束时间早于开始时间"));
        }
        break;
    }
    default:
        fail(QStringLiteral("每日频率无效: %1").arg(r.DayFreq ? QString::number(*r.DayFreq) : QStringLiteral("空")));
    }
}

bool TaskSchedule::runsOn(QDate day) const
{
    if (!m_problem.isEmpty() || !day.isValid())
        return false;
    if (m_firstDay && day < *m_firstDay)
        return false;
    if (m_lastDay && day > *m_lastDay)
        return false;
    switch (m_runFreq) {
    case 1:
        return true;
    case 2:
        // Qt counts Monday as 1 and Sunday as 7, the array from 0.
        return m_weekdays[std::size_t(day.dayOfWeek() - 1)];
    case 3:
        return std::find(m_monthDays.begin(), m_monthDays.end(), day.day()) != m_monthDays.end();
    default:
        return false;
    }
}

std::optional<DayTime> TaskSchedule::latestSlotOn(QDate day, DayTime upTo) const
{
    if (!runsOn(day))
        return std::nullopt;
    const qint64 midnight = midnightOf(day).milliseconds();
    const qint64 limit = upTo.milliseconds() - midnight;  // time of day of upTo, may be past 24 h
    if (m_dayFreq == 1) {
        if (m_onceMs > limit)
            return std::nullopt;
        return DayTime::fromMilliseconds(midnight + m_onceMs);
    }
    // DayFreq 2 (the constructor refused anything else).
    const qint64 last = std::min(limit, m_stopMs);
    if (last < m_startMs || m_intervalMs <= 0)
        return std::nullopt;
    // The division rounds down, so the slot does not pass the limit: from 01:00:00 every 5 s, a
    // limit of 01:00:12 gives 12000 / 5000 = 2 steps and the slot 01:00:10.
    const qint64 steps = (last - m_startMs) / m_intervalMs;
    return DayTime::fromMilliseconds(midnight + m_startMs + steps * m_intervalMs);
}

std::optional<DayTime> TaskSchedule::dueSlot(DayTime since, DayTime now) const
{
    // A first look at a task that has never run comes with `since` equal to `now` and ends here.
    if (!m_active || !m_problem.isEmpty() || now <= since)
        return std::nullopt;
    const QDate today = now.date();
    // The day of `since` itself is included, as a slot later on that day may still be due.
    const QDate oldest = std::max(since.date(), today.addDays(-kLookBackDays));
    for (QDate day = today; day.isValid() && day >= oldest; day = day.addDays(-1)) {
        // Example: daily at 23:00, `since` Monday 22:00 and `now` Wednesday 07:00. Wednesday has
        // no slot yet, Tuesday 23:00 is returned, and Monday 23:00 gets no run of its own.
        const std::optional<DayTime> slot = latestSlotOn(day, now);
        if (slot)
            return *slot > since ? slot : std::nullopt;  // earlier days only hold earlier slots
    }
    return std::nullopt;
}

}  // namespace bathsrv
