#pragma once

#include "shared/day_time.h"

#include <QDate>
#include <QString>

#include <array>
#include <optional>

namespace bathsrv {

struct TaskRecord;

// When a row of ar_tasklist is to run, read from its columns. Pure: no clock, no database.
//
// Meaning of the columns
//  - The task runs only while isActive is set, on days from begindate's date and, when
//    isenddate is set, up to and including enddate's date. Only the date part of begindate
//    and enddate counts; a NULL begindate sets no first day.
//  - RunFreq 1: every day. 2: the weekdays whose flag week1 (Monday) .. week7 (Sunday) is set;
//    a NULL flag is not set. 3: the days of the month held in monthday1 .. monthday4; 0 (or
//    NULL) is an empty slot, a day the month lacks (31 in April, 30 or 29 in February of a
//    common year) is simply not reached that month: it does not move to the last day.
//  - DayFreq 1: once a day at onetime's time of day. DayFreq 2: at cyclestart's time of day
//    and every cycleInterval units of cycletype after it ("小时", "分钟", "秒钟"; blanks a
//    char column pads with are ignored), up to and including cyclestop's time of day. Slots
//    are counted from cyclestart each day, so the last one may fall before cyclestop.
//  - Times are local wall-clock times, as every date-time of the database is.
//
// Decisions for the cases the columns leave open
//  - A schedule that cannot be carried out is never due and problem() says why, so the runner
//    logs it instead of guessing: RunFreq or DayFreq outside their values, a cycleInterval of
//    0 or less, a cycletype other than the three units, a NULL time the schedule needs,
//    cyclestop earlier than cyclestart (a window over midnight is not supported: it would
//    make the day a run belongs to ambiguous for RunFreq 2 and 3), no weekday flagged, no
//    month day in 1..31, isenddate set without an enddate, enddate before begindate.
//    Month days outside 0..31 are ignored like empty slots.
//  - Missed runs: dueSlot() gives at most one slot, the latest one after `since`; slots
//    missed while the runner was down, or while a long procedure ran, give one run, never
//    one per missed slot. How far back a missed run is found is bounded by kLookBackDays.
//  - Clock changes are the caller's: see TaskRunnerPass for how `since` follows the clock.
class TaskSchedule final {
public:
    // Days before `now` that dueSlot() searches at most.
    static constexpr int kLookBackDays = 400;

    explicit TaskSchedule(const TaskRecord& record);

    // Empty when the schedule can be carried out; otherwise a short reason in Chinese for the
    // task log. An inactive task has no problem: it is simply never due.
    const QString& problem() const { return m_problem; }
    bool isActive() const { return m_active; }

    // Whether the date is in the validity period and matches RunFreq (the time of day aside).
    bool runsOn(QDate day) const;
    // The latest scheduled moment of that day at or before `upTo`; none when the day does not
    // run or no slot of it has come by `upTo`.
    std::optional<DayTime> latestSlotOn(QDate day, DayTime upTo) const;
    // The latest scheduled moment s with since < s <= now (searching no further back than
    // kLookBackDays days before now); none when the task is inactive, has a problem, or no
    // slot lies in that span.
    std::optional<DayTime> dueSlot(DayTime since, DayTime now) const;

    // Milliseconds of one unit of cycletype; none for an unknown unit.
    static std::optional<qint64> unitMilliseconds(const QString& cycletype);

private:
    QString m_problem;
    bool m_active = false;
    int m_runFreq = 0;
    int m_dayFreq = 0;
    std::array<bool, 7> m_weekdays{};  // Monday first
    std::array<int, 4> m_monthDays{};
    qint64 m_onceMs = 0;      // time of day, DayFreq 1
    qint64 m_startMs = 0;     // time of day, DayFreq 2
    qint64 m_stopMs = 0;      // time of day, DayFreq 2
    qint64 m_intervalMs = 0;  // DayFreq 2
    std::optional<QDate> m_firstDay;
    std::optional<QDate> m_lastDay;
};

}  // namespace bathsrv
