// When a task of ar_tasklist is due, from its columns alone: every RunFreq with every DayFreq,
// month ends and leap days, the validity period, missed runs, and the schedules that cannot be
// carried out.
#include "tasks/task_record.h"
#include "tasks/task_schedule.h"

#include <QRegularExpression>
#include <QTest>

using namespace bathsrv;

namespace {

// Turns a literal from the tables into a DayTime. An unreadable literal ends the whole run through
// qFatal, so a typing error in a table can't pass for a wrong result of the schedule. The text is
// read as Latin-1, which is enough for digits and punctuation.
DayTime at(const char* text)
{
    const auto t = DayTime::parse(QString::fromLatin1(text));
    if (!t)
        qFatal("bad date-time in the test table: %s", text);
    return *t;
}

// An active task every 10 seconds of every day from 2020 on, changed by "column=value"
// entries separated by ";" ("null" stores NULL, hh:mm:ss sets a time of day).
TaskRecord task(const QString& changes)
{
    TaskRecord r;
    r.id = 1;
    r.taskname = QStringLiteral("t");
    r.taskproc = QStringLiteral("sp_t");
    r.isActive = true;
    // RunFreq 1 runs on every day and DayFreq 2 repeats within the day. A row that passes no
    // changes therefore has slots at 00:00:00, 00:00:10, 00:00:20 and so on up to 23:59:50.
    r.RunFreq = 1;
    r.DayFreq = 2;
    r.onetime = at("2017-07-01 08:00:00");
    r.cycletype = QStringLiteral("秒钟");
    r.cycleInterval = 10;
    // The 2017 dates lie before begindate on purpose or not, but the rows expect slots on 2024
    // days, so just the time of day of these columns takes part.
    r.cyclestart = at("2017-07-01 00:00:00");
    r.cyclestop = at("2017-07-01 23:59:59");
    r.begindate = at("2020-01-01 00:00:00");
    r.isenddate = false;
    // Has no effect while isenddate is false. A row that sets isenddate=1 without its own enddate
    // gets this last day.
    r.enddate = at("2099-12-31 00:00:00");
    static const QRegularExpression timeOfDay(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    // SkipEmptyParts makes the empty string mean "no changes" and tolerates a trailing semicolon.
    // A value that itself contains a semicolon can't be written in this notation.
    for (const QString& change : changes.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = change.indexOf(u'=');
        // Blanks are cut from the column name but kept in the value, because the padded cycletype
        // rows need their trailing blanks to reach the record.
        const QString column = change.left(eq).trimmed();
        const QString value = change.mid(eq + 1);
        // A bare time of day is passed as a QTime and a full date-time as text, so setValue() is
        // exercised with both forms as well as with a null QVariant.
        QVariant v;
        if (value == u"null")
            v = QVariant();
        else if (timeOfDay.match(value).hasMatch())
            v = QTime::fromString(value, QStringLiteral("hh:mm:ss"));
        else
            v = value;
        // The eq test comes first, so an entry without "=" never reaches setValue(). A column or
        // value that setValue() refuses also ends the run, otherwise the row would silently test
        // the unchanged default task.
        if (eq < 0 || !r.setValue(column, v))
            qFatal("bad change in the test table: %s", qPrintable(change));
    }
    return r;
}

}  // namespace

// Qt Test pairs each function with the one of the same name plus "_data": the latter fills the
// table and the former runs once per row, reading its columns with QFETCH. The column names must
// match the QFETCH variable names exactly.
class TestTaskSchedule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dueSlot_data()
    {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("since");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("slot");  // empty: not due

        // 2024-03-04 is a Monday; 2024 is a leap year, 2023 is not.
        const QString daily8 = QStringLiteral("DayFreq=1;onetime=08:00:00");
        // The span asked about excludes since and includes now: a slot at exactly now is already
        // due.
        QTest::newRow("every day, once: at the time") << daily8 << "2024-03-05 07:59:59" << "2024-03-05 08:00:00" << "2024-03-05 08:00:00";
        QTest::newRow("every day, once: a second early") << daily8 << "2024-03-05 07:59:58" << "2024-03-05 07:59:59" << "";
        // The 08:00:00 slot equals since, so it counts as handled, and the next one on 6 March
        // lies after now.
        QTest::newRow("every day, once: already looked at it") << daily8 << "2024-03-05 08:00:00" << "2024-03-05 09:00:00" << "";
        QTest::newRow("once: only the time of day of onetime counts")
            << "DayFreq=1;onetime=1999-12-31 06:30:00" << "2024-03-05 06:00:00" << "2024-03-05 07:00:00" << "2024-03-05 06:30:00";
        QTest::newRow("every day, cycle: slot between looks") << "" << "2024-03-05 10:00:05" << "2024-03-05 10:00:15" << "2024-03-05 10:00:10";
        // The slots around this span are 10:00:10, which is since itself, and 10:00:20, one second
        // after now.
        QTest::newRow("cycle: a slot equal to since is past") << "" << "2024-03-05 10:00:10" << "2024-03-05 10:00:19" << "";
        // Thirty slots fall into this span, from 10:00:10 to 10:05:00. Returning just the last one
        // keeps a delayed look from starting the task thirty times.
        QTest::newRow("cycle: several slots passed give the latest only") << "" << "2024-03-05 10:00:00" << "2024-03-05 10:05:03" << "2024-03-05 10:05:00";
        // The last slot of 4 March is 23:59:50, already before since. The count starts again at
        // cyclestart on the 5th rather than running on from the day before.
        QTest::newRow("cycle: over midnight the new day starts at cyclestart") << "" << "2024-03-04 23:59:55" << "2024-03-05 00:00:05" << "2024-03-05 00:00:00";
        // Slots are 08:00:07, 08:00:17 and 08:00:27: the steps are added to cyclestart, not
        // aligned to full ten seconds.
        QTest::newRow("cycle: counted from cyclestart") << "cyclestart=08:00:07;cyclestop=09:00:00" << "2024-03-05 08:00:10" << "2024-03-05 08:00:20" << "2024-03-05 08:00:17";
        QTest::newRow("cycle: before cyclestart") << "cyclestart=08:00:00;cyclestop=09:00:00" << "2024-03-05 07:00:00" << "2024-03-05 07:59:59" << "";
        QTest::newRow("cycle: cyclestop itself is a slot") << "cyclestart=08:00:00;cyclestop=08:00:30" << "2024-03-05 08:00:25" << "2024-03-05 08:00:35" << "2024-03-05 08:00:30";
        QTest::newRow("cycle: nothing after cyclestop") << "cyclestart=08:00:00;cyclestop=08:00:30" << "2024-03-05 08:00:31" << "2024-03-05 12:00:00" << "";
        // Hourly steps from 01:00 give 05:00 as the last slot, since 06:00 would be past the 05:30
        // stop. The stop time is a limit and not a slot of its own.
        QTest::newRow("cycle: last slot before cyclestop") << "cycletype=小时;cycleInterval=1;cyclestart=01:00:00;cyclestop=05:30:00" << "2024-03-05 04:30:00" << "2024-03-05 06:00:00" << "2024-03-05 05:00:00";
        QTest::newRow("cycle: start equal to stop runs once") << "cyclestart=08:00:00;cyclestop=08:00:00" << "2024-03-05 07:00:00" << "2024-03-05 09:00:00" << "2024-03-05 08:00:00";
        QTest::newRow("cycle: minutes") << "cycletype=分钟;cycleInterval=5;cyclestart=08:00:00;cyclestop=09:00:00" << "2024-03-05 08:14:00" << "2024-03-05 08:17:30" << "2024-03-05 08:15:00";
        // The interval is still the default 10, so the slots are 08:10 and 08:20 and neither falls
        // into the span. The blanks don't make the unit invalid, as dueSlot() also requires an
        // empty problem().
        QTest::newRow("cycle: unit padded with blanks") << "cycletype=分钟  " << "2024-03-05 08:14:00" << "2024-03-05 08:17:30" << "";
        QTest::newRow("cycle: every minute padded") << "cycletype=分钟  ;cycleInterval=1" << "2024-03-05 08:14:00" << "2024-03-05 08:17:30" << "2024-03-05 08:17:00";

        // The prefix ends with a semicolon so that daily8 can be appended as further entries.
        QTest::newRow("weekly, once: Monday is week1") << "RunFreq=2;week1=1;" + daily8 << "2024-03-04 00:00:00" << "2024-03-04 09:00:00" << "2024-03-04 08:00:00";
        QTest::newRow("weekly, once: Wednesday flagged, Thursday") << "RunFreq=2;week3=1;" + daily8 << "2024-03-07 00:00:00" << "2024-03-07 09:00:00" << "";
        QTest::newRow("weekly, once: Sunday is week7") << "RunFreq=2;week7=1;" + daily8 << "2024-03-10 07:00:00" << "2024-03-10 09:00:00" << "2024-03-10 08:00:00";
        // 9 March 2024 is a Saturday and matches week6. The next row asks about the Friday before,
        // which has no flag.
        QTest::newRow("weekly, cycle: flagged day") << "RunFreq=2;week2=1;week6=1" << "2024-03-09 12:00:01" << "2024-03-09 12:00:12" << "2024-03-09 12:00:10";
        QTest::newRow("weekly, cycle: day not flagged") << "RunFreq=2;week2=1;week6=1" << "2024-03-08 12:00:01" << "2024-03-08 12:00:12" << "";
        QTest::newRow("weekly, NULL flag is not set") << "RunFreq=2;week1=1;week5=null" << "2024-03-08 12:00:01" << "2024-03-08 12:00:12" << "";

        // The number in the column name is just a position: monthday3 can hold any day of the
        // month, here the 15th.
        QTest::newRow("monthly, once: listed day") << "RunFreq=3;monthday3=15;" + daily8 << "2024-03-15 00:00:00" << "2024-03-15 08:00:00" << "2024-03-15 08:00:00";
        QTest::newRow("monthly, once: day not listed") << "RunFreq=3;monthday3=15;" + daily8 << "2024-03-16 00:00:00" << "2024-03-16 08:00:00" << "";
        // A 0 in one monthday column is passed over and doesn't hide the 5 in another.
        QTest::newRow("monthly, cycle: listed day") << "RunFreq=3;monthday1=0;monthday4=5" << "2024-03-05 12:00:01" << "2024-03-05 12:00:12" << "2024-03-05 12:00:10";
        QTest::newRow("monthly: day 31 in a 30-day month") << "RunFreq=3;monthday1=31;" + daily8 << "2024-04-30 00:00:00" << "2024-04-30 09:00:00" << "";
        QTest::newRow("monthly: day 31 on the 31st") << "RunFreq=3;monthday1=31;" + daily8 << "2024-03-31 00:00:00" << "2024-03-31 09:00:00" << "2024-03-31 08:00:00";
        QTest::newRow("monthly: 29 February of a leap year") << "RunFreq=3;monthday2=29;" + daily8 << "2024-02-29 00:00:00" << "2024-02-29 09:00:00" << "2024-02-29 08:00:00";
        // The span covers both 28 February and 1 March 2023, so a day 29 moved in either direction
        // would show up as a slot.
        QTest::newRow("monthly: day 29 does not move to 28 February") << "RunFreq=3;monthday2=29;" + daily8 << "2023-02-28 00:00:00" << "2023-03-01 09:00:00" << "";
        // 32 and -1 neither wrap into a neighbouring month nor spoil the valid entry beside them.
        // 2 March is not listed, so the search goes back to the 1st.
        QTest::newRow("monthly: out-of-range day ignored") << "RunFreq=3;monthday1=32;monthday2=-1;monthday3=1;" + daily8 << "2024-03-01 00:00:00" << "2024-03-02 09:00:00" << "2024-03-01 08:00:00";

        // The 08:00 slot is due although begindate carries 15:00 of the same day.
        QTest::newRow("validity: only the date of begindate counts") << "begindate=2024-03-05 15:00:00;" + daily8 << "2024-03-05 07:00:00" << "2024-03-05 09:00:00" << "2024-03-05 08:00:00";
        QTest::newRow("validity: before begindate") << "begindate=2024-03-06 00:00:00;" + daily8 << "2024-03-05 07:00:00" << "2024-03-05 09:00:00" << "";
        QTest::newRow("validity: NULL begindate sets no first day") << "begindate=null;" + daily8 << "2024-03-05 07:00:00" << "2024-03-05 09:00:00" << "2024-03-05 08:00:00";
        // An enddate at midnight still admits the whole of its day, so the 08:00 slot counts.
        QTest::newRow("validity: on enddate's day") << "isenddate=1;enddate=2024-03-05 00:00:00;" + daily8 << "2024-03-05 07:00:00" << "2024-03-05 09:00:00" << "2024-03-05 08:00:00";
        QTest::newRow("validity: after enddate") << "isenddate=1;enddate=2024-03-05 00:00:00;" + daily8 << "2024-03-06 07:00:00" << "2024-03-06 09:00:00" << "";
        QTest::newRow("validity: enddate without isenddate") << "isenddate=0;enddate=2024-03-05 00:00:00;" + daily8 << "2024-03-06 07:00:00" << "2024-03-06 09:00:00" << "2024-03-06 08:00:00";
        // Now lies two days past enddate. The 7th and 6th are passed over as outside the validity
        // period, and the search still returns the slot of the 5th, the last valid day.
        QTest::newRow("validity: a missed run is not made up after enddate") << "isenddate=1;enddate=2024-03-05 00:00:00;" + daily8 << "2024-03-04 09:00:00" << "2024-03-07 09:00:00" << "2024-03-05 08:00:00";

        QTest::newRow("inactive") << "isActive=0" << "2024-03-05 10:00:05" << "2024-03-05 10:00:15" << "";
        QTest::newRow("NULL isActive") << "isActive=null" << "2024-03-05 10:00:05" << "2024-03-05 10:00:15" << "";
        QTest::newRow("now not after since") << "" << "2024-03-05 10:00:15" << "2024-03-05 10:00:05" << "";

        QTest::newRow("downtime: one run for three missed days") << daily8 << "2024-03-01 08:00:00" << "2024-03-04 10:00:00" << "2024-03-04 08:00:00";
        // At 07:00 today's slot has not come yet, so the latest one passed is yesterday's. The
        // slot of the 2nd is dropped.
        QTest::newRow("downtime: the previous day's slot before today's")
            << daily8 << "2024-03-01 08:00:00" << "2024-03-04 07:00:00" << "2024-03-03 08:00:00";
        // April has no 31st, so the search must step back 30 days to 31 March. The slot of 31
        // January equals since and is out in any case.
        QTest::newRow("downtime: monthly slot a month back") << "RunFreq=3;monthday1=31;" + daily8 << "2024-01-31 08:00:00" << "2024-04-30 10:00:00" << "2024-03-31 08:00:00";
        QTest::newRow("downtime: no further back than the look-back")
            << "RunFreq=3;monthday1=31;begindate=1990-01-01 00:00:00;" + daily8 << "1990-01-01 00:00:00" << "2024-04-30 10:00:00" << "2024-03-31 08:00:00";
        // begindate and enddate leave a single valid day, 2020-01-01. Its 08:00 slot lies inside
        // the span, but 1581 days before now, which is beyond the look-back, so nothing is due.
        QTest::newRow("look-back ends: last slot too old") << "isenddate=1;enddate=2020-01-01 00:00:00;" + daily8 << "2000-01-01 00:00:00" << "2024-04-30 10:00:00" << "";
    }

    void dueSlot()
    {
        QFETCH(QString, changes);
        QFETCH(QString, since);
        QFETCH(QString, now);
        QFETCH(QString, slot);
        const TaskSchedule schedule(task(changes));
        // Checked before the slot: an empty slot must mean "not due" and not "this schedule can't
        // be carried out".
        QCOMPARE(schedule.problem(), QString());
        const auto due = schedule.dueSlot(*DayTime::parse(since), *DayTime::parse(now));
        QCOMPARE(due ? due->toSqlText() : QString(), slot);
    }

    void problems_data()
    {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("problem");

        QTest::newRow("RunFreq 0") << "RunFreq=0" << "执行频率无效: 0";
        QTest::newRow("RunFreq 4") << "RunFreq=4" << "执行频率无效: 4";
        QTest::newRow("RunFreq NULL") << "RunFreq=null" << "执行频率无效: 空";
        QTest::newRow("DayFreq 3") << "DayFreq=3" << "每日频率无效: 3";
        QTest::newRow("DayFreq NULL") << "DayFreq=null" << "每日频率无效: 空";
        QTest::newRow("interval 0") << "cycleInterval=0" << "间隔时间无效: 0";
        QTest::newRow("interval negative") << "cycleInterval=-5" << "间隔时间无效: -5";
        // A NULL interval is reported as 0, unlike the NULL of RunFreq, DayFreq and cycletype,
        // which appears as 空.
        QTest::newRow("interval NULL") << "cycleInterval=null" << "间隔时间无效: 0";
        QTest::newRow("unknown unit") << "cycletype=天" << "周期类型无效: 天";
        QTest::newRow("NULL unit") << "cycletype=null" << "周期类型无效: 空";
        // A cycle can't run over midnight: 22:00 to 02:00 is a problem, not a night window.
        QTest::newRow("cyclestop before cyclestart") << "cyclestart=22:00:00;cyclestop=02:00:00" << "循环结束时间早于开始时间";
        QTest::newRow("NULL cyclestop") << "cyclestop=null" << "没有设置循环开始或结束时间";
        QTest::newRow("NULL onetime") << "DayFreq=1;onetime=null" << "没有设置一次执行的时间";
        QTest::newRow("no weekday") << "RunFreq=2" << "每周执行但没有选择星期";
        // 0, NULL and 40 are each ignored as days, and what remains is an empty list, which is the
        // problem reported.
        QTest::newRow("no month day") << "RunFreq=3;monthday1=0;monthday2=null;monthday3=40" << "每月执行但没有选择日期";
        QTest::newRow("end flag without enddate") << "isenddate=1;enddate=null" << "设置了结束日期标志但没有结束日期";
        // One day before the default begindate of 2020-01-01, the nearest value that leaves no
        // valid day.
        QTest::newRow("enddate before begindate") << "isenddate=1;enddate=2019-12-31 00:00:00" << "结束日期早于开始日期";
        // Columns the schedule does not use are not checked.
        QTest::newRow("DayFreq 1 ignores the cycle") << "DayFreq=1;cycleInterval=0;cycletype=天;cyclestop=null" << "";
        QTest::newRow("DayFreq 2 ignores onetime") << "onetime=null" << "";
        QTest::newRow("RunFreq 1 keeps unused flags and days") << "week1=0;monthday1=99" << "";
        // problem() is independent of isActive, so a faulty task is reported before it is switched
        // on.
        QTest::newRow("inactive still reports") << "isActive=0;cycleInterval=0" << "间隔时间无效: 0";
    }

    void problems()
    {
        QFETCH(QString, changes);
        QFETCH(QString, problem);
        const TaskSchedule schedule(task(changes));
        QCOMPARE(schedule.problem(), problem);
        if (!problem.isEmpty()) {
            // Never due, whatever span is asked: the runner logs it instead of looping on it.
            QVERIFY(!schedule.dueSlot(at("2020-01-01 00:00:00"), at("2024-03-05 12:00:00")));
            QVERIFY(!schedule.runsOn(QDate(2024, 3, 5)));
        }
    }

    void monthEnds_data()
    {
        QTest::addColumn<int>("monthday");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("days");  // days of the year the task runs on

        // January, March, May, July, August, October and December have a 31st; the other five
        // months are left out rather than run on their last day.
        QTest::newRow("31 in any year") << 31 << 2023 << 7;
        QTest::newRow("30") << 30 << 2023 << 11;
        QTest::newRow("29 in a common year") << 29 << 2023 << 11;
        QTest::newRow("29 in a leap year") << 29 << 2024 << 12;
        // 2100 is divisible by 100 but not by 400, so February has 28 days and drops out.
        QTest::newRow("29 in 2100, not a leap year") << 29 << 2100 << 11;
        QTest::newRow("28") << 28 << 2023 << 12;
    }

    void monthEnds()
    {
        QFETCH(int, monthday);
        QFETCH(int, year);
        QFETCH(int, days);
        // isenddate stays false here, so the default enddate in 2099 doesn't cut off the year
        // 2100.
        const TaskSchedule schedule(task(QStringLiteral("RunFreq=3;begindate=2000-01-01 00:00:00;monthday4=%1").arg(monthday)));
        int count = 0;
        for (QDate d(year, 1, 1); d.year() == year; d = d.addDays(1))
            count += schedule.runsOn(d) ? 1 : 0;
        QCOMPARE(count, days);
    }

    void weekdays()
    {
        // Each flag alone picks exactly its weekday of the week of Monday 2024-03-04.
        for (int flag = 1; flag <= 7; ++flag) {
            const TaskSchedule schedule(task(QStringLiteral("RunFreq=2;week%1=1").arg(flag)));
            // Offset 0 is Monday, so flag 3 must match at offset 2, Wednesday, and on no other day
            // of the week.
            for (int offset = 0; offset < 7; ++offset)
                QCOMPARE(schedule.runsOn(QDate(2024, 3, 4).addDays(offset)), offset == flag - 1);
        }
    }

    void units_data()
    {
        QTest::addColumn<QString>("cycletype");
        QTest::addColumn<qint64>("ms");  // -1: unknown

        QTest::newRow("hours") << "小时" << qint64(3'600'000);
        QTest::newRow("minutes") << "分钟" << qint64(60'000);
        QTest::newRow("seconds") << "秒钟" << qint64(1'000);
        QTest::newRow("padded by a char column") << "秒钟    " << qint64(1'000);
        QTest::newRow("day is no unit") << "天" << qint64(-1);
        QTest::newRow("English") << "seconds" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }

    void units()
    {
        QFETCH(QString, cycletype);
        QFETCH(qint64, ms);
        // The missing value of an unknown unit becomes -1, which no real unit length can be.
        QCOMPARE(TaskSchedule::unitMilliseconds(cycletype).value_or(-1), ms);
    }

    void largeIntervalDoesNotOverflow()
    {
        // 2147483647 hours are about 7.7e15 milliseconds: far too much for 32 bits, but within 64
        // bits. The second slot lies far beyond the day, which leaves cyclestart as the day's
        // single slot.
        const TaskSchedule schedule(task(QStringLiteral("cycletype=小时;cycleInterval=2147483647;cyclestart=03:00:00")));
        QCOMPARE(schedule.problem(), QString());
        QCOMPARE(schedule.dueSlot(at("2024-03-05 00:00:00"), at("2024-03-05 23:00:00"))->toSqlText(),
                 QStringLiteral("2024-03-05 03:00:00"));
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTaskSchedule)
#include "tst_task_schedule.moc"
