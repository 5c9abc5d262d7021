// Date-times as the database hands them over (day counts as doubles, or text), the minute
// arithmetic the billing rules do on them, and the literal forms written back into SQL.
#include "shared/app_directory.h"
#include "shared/code_page.h"
#include "shared/day_time.h"
#include "shared/sql_literal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace bathsrv;

namespace {

// Runs table-driven checks on date-times held as whole milliseconds from 1899-12-30, on the SQL
// literals built from them, and on the code page and application folder helpers. The date-time
// rows start as double day counts, milliseconds or text, go through DayTime directly or through
// fromCount and parsed, and are compared as millisecond text from exact or as the second-precision
// text meant for SQL. Reading rounds to the nearest millisecond while writing SQL text truncates
// to the second, and several rows sit on that difference. The test class has no fields, so its
// slots do not depend on each other's order.
const QDate kEpoch(1899, 12, 30);

// The day count a front-desk program computes for a wall-clock time: whole days plus the time
// of day as a fraction, in plain double arithmetic, as the legacy code always did.
double dayCount(QDate date, int hour, int minute, double second = 0)
{
    // Adding the fraction fits dates from day 0 on. Below it the day count convention subtracts
    // the fraction instead: 1899-12-29 06:00 is -1.25, while this sum would give -0.75. The
    // callers keep to the epoch day, kDay and the days just after it.
    return double(kEpoch.daysTo(date)) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

// Unwraps the optional for tests that need a plain value. QVERIFY cannot serve here because on
// failure it returns without a value, so an out-of-range count ends the whole run through qFatal.
// Tests of refusal call DayTime::fromDayCount directly.
DayTime fromCount(double days)
{
    const auto t = DayTime::fromDayCount(days);
    if (!t)
        qFatal("day count %.17g out of range", days);
    return *t;
}

// Counterpart of fromCount for text, with the same abrupt end when parse refuses the string.
DayTime parsed(const char* text)
{
    const auto t = DayTime::parse(QString::fromLatin1(text));
    if (!t)
        qFatal("bad date-time in test: %s", text);
    return *t;
}

// Text with milliseconds, so a test sees what toSqlText would hide.
QString exact(DayTime t)
{
    // The zzz field gives three digits, so for four-digit years the first 19 characters are the
    // date and time to the second; plusMinutes cuts its expected text there.
    return t.date().toString(Qt::ISODate) + QLatin1Char(' ') + t.timeOfDay().toString(QStringLiteral("hh:mm:ss.zzz"));
}

const QDate kDay(2026, 12, 13);

}  // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data fills the table for
// the slot it is named after, which then runs once per row. Renaming one of a pair without the
// other cuts the rows off from their test.
class TestDayTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fromDayCountRoundsToTheMillisecond_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("expected");
        QTest::newRow("11:06 as a double") << dayCount(kDay, 11, 6) << QStringLiteral("2026-12-13 11:06:00.000");
        QTest::newRow("09:02") << dayCount(kDay, 9, 2) << QStringLiteral("2026-12-13 09:02:00.000");
        QTest::newRow("one minute before midnight")
            << dayCount(kDay, 23, 59) << QStringLiteral("2026-12-13 23:59:00.000");
        QTest::newRow("with milliseconds")
            << dayCount(kDay, 14, 0, 30.25) << QStringLiteral("2026-12-13 14:00:30.250");
        // 59.9996 s is 59999.6 ms, which rounds to 60000 and has to carry into the minute, giving
        // 14:01:00.000 and not a cut 14:00:59.999.
        QTest::newRow("half a millisecond short of a second")
            << dayCount(kDay, 14, 0, 59.9996) << QStringLiteral("2026-12-13 14:01:00.000");
        QTest::newRow("day 0") << 0.0 << QStringLiteral("1899-12-30 00:00:00.000");
        QTest::newRow("noon of day 1") << 1.5 << QStringLiteral("1899-12-31 12:00:00.000");
        // This row and the next are the outermost whole days accepted; the counts one day further
        // out, -693594 and 2958466, are refused in fromDayCountRefuses.
        QTest::newRow("first day of year 1") << -693593.0 << QStringLiteral("0001-01-01 00:00:00.000");
        QTest::newRow("last day of year 9999") << 2958465.0 << QStringLiteral("9999-12-31 00:00:00.000");
    }
    void fromDayCountRoundsToTheMillisecond()
    {
        // QFETCH finds a column by the variable's name and requires the declared type to match, so
        // the column strings and these variables change together.
        QFETCH(double, days);
        QFETCH(QString, expected);
        const auto t = DayTime::fromDayCount(days);
        QVERIFY(t.has_value());
        QCOMPARE(exact(*t), expected);
    }

    // Such counts have to be rejected before any conversion to an integer, since converting NaN,
    // an infinity or 1e300 is undefined in C++. NaN also compares false with both limits, so a
    // range check must be phrased so that a false comparison refuses.
    void fromDayCountRefuses_data()
    {
        QTest::addColumn<double>("days");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
        QTest::newRow("after year 9999") << 3.0e6;
        QTest::newRow("before year 1") << -7.0e5;
        QTest::newRow("huge") << 1.0e300;
        QTest::newRow("10000-01-01") << 2958466.0;
        QTest::newRow("the day before 0001-01-01") << -693594.0;
    }
    void fromDayCountRefuses()
    {
        QFETCH(double, days);
        const auto t = DayTime::fromDayCount(days);
        // The message reads t only if it holds a value, so it can be built for a correctly refused
        // count as well.
        QVERIFY2(!t.has_value(), qPrintable(t ? t->toSqlText() : QString()));
    }

    void dayCountReadsBackExactly()
    {
        // Every minute of a day, as a double and back, lands on the same millisecond count a
        // parse of its text gives.
        for (int minute = 0; minute < 1440; ++minute) {
            // Minute 666 becomes 11 and 6, for instance. The expected value is built from QDate
            // and QTime, so it does not share the floating-point step under test.
            const DayTime fromDouble = fromCount(dayCount(kDay, minute / 60, minute % 60));
            const DayTime expected = DayTime::fromDateAndTime(kDay, QTime(minute / 60, minute % 60));
            QCOMPARE(fromDouble.milliseconds(), expected.milliseconds());
            // Covers the opposite direction: the double written by toDayCount has to round back to
            // the millisecond it came from.
            QCOMPARE(fromCount(expected.toDayCount()).milliseconds(), expected.milliseconds());
        }
    }

    // The expected values describe an unsigned distance cut to whole minutes: swapping the ends
    // changes nothing, and 59.999 s counts as 0 while 60 s counts as 1.
    void wholeMinutesBetween_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("11:00 to 11:06") << dayCount(kDay, 11, 0) << dayCount(kDay, 11, 6) << qint64(6);
        QTest::newRow("11:06 to 11:00") << dayCount(kDay, 11, 6) << dayCount(kDay, 11, 0) << qint64(6);
        QTest::newRow("20:00 to 22:00") << dayCount(kDay, 20, 0) << dayCount(kDay, 22, 0) << qint64(120);
        QTest::newRow("22:00 to 20:00") << dayCount(kDay, 22, 0) << dayCount(kDay, 20, 0) << qint64(120);
        QTest::newRow("59.999 s") << dayCount(kDay, 11, 0) << dayCount(kDay, 11, 0, 59.999) << qint64(0);
        QTest::newRow("59.999 s reversed") << dayCount(kDay, 11, 0, 59.999) << dayCount(kDay, 11, 0) << qint64(0);
        QTest::newRow("60 s") << dayCount(kDay, 11, 0) << dayCount(kDay, 11, 1) << qint64(1);
        QTest::newRow("same instant") << dayCount(kDay, 11, 0) << dayCount(kDay, 11, 0) << qint64(0);
        QTest::newRow("across midnight")
            << dayCount(kDay, 23, 50) << dayCount(kDay.addDays(1), 0, 10) << qint64(20);
        // Two days are 2880 minutes. Ending at 13:59:59.5 falls half a second short of that, so
        // the unfinished minute is dropped and 2879 remain.
        QTest::newRow("two days and a minute short")
            << dayCount(kDay, 14, 0) << dayCount(kDay.addDays(2), 13, 59, 59.5) << qint64(2 * 1440 - 1);
    }
    void wholeMinutesBetween()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(qint64, minutes);
        QCOMPARE(DayTime::wholeMinutesBetween(fromCount(a), fromCount(b)), minutes);
    }

    void wholeMinutesExactAtEveryMinuteGap()
    {
        // Plain double arithmetic ((b - a) * 1440, truncated) comes out one short at many of
        // these gaps; the billing thresholds sit exactly on such whole minutes.
        for (int start : {0, 9 * 60 + 2, 11 * 60, 20 * 60}) {
            const double a = dayCount(kDay, start / 60, start % 60);
            for (int gap = 0; gap <= 24 * 60; ++gap) {
                const int end = start + gap;
                // With start 1200 and gap 300, end is 1500: one day on, hour 1, minute 0. The
                // minute needs no reduction by 1440 first because 1440 is a multiple of 60.
                const double b = dayCount(kDay.addDays(end / 1440), (end % 1440) / 60, end % 60);
                QCOMPARE(DayTime::wholeMinutesBetween(fromCount(a), fromCount(b)), qint64(gap));
            }
        }
    }

    // Includes a step of zero, a negative step and one past midnight, where the date has to move
    // as well. The last row shows that seconds pass through instead of being cut to the minute.
    void plusMinutes_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("09:02 + 30") << dayCount(kDay, 9, 2) << qint64(30) << QStringLiteral("2026-12-13 09:32:00.000");
        QTest::newRow("11:06 + 0") << dayCount(kDay, 11, 6) << qint64(0) << QStringLiteral("2026-12-13 11:06:00.000");
        QTest::newRow("14:00 + 120") << dayCount(kDay, 14, 0) << qint64(120) << QStringLiteral("2026-12-13 16:00:00.000");
        QTest::newRow("23:45 + 30 crosses midnight")
            << dayCount(kDay, 23, 45) << qint64(30) << QStringLiteral("2026-12-14 00:15:00.000");
        QTest::newRow("16:30 - 30") << dayCount(kDay, 16, 30) << qint64(-30) << QStringLiteral("2026-12-13 16:00:00.000");
        QTest::newRow("keeps the seconds")
            << dayCount(kDay, 14, 0, 30) << qint64(60) << QStringLiteral("2026-12-13 15:00:30.000");
    }
    void plusMinutes()
    {
        QFETCH(double, start);
        QFETCH(qint64, minutes);
        QFETCH(QString, expected);
        const DayTime t = fromCount(start).plusMinutes(minutes);
        QCOMPARE(exact(t), expected);
        // The expected texts here end in .000, so dropping that part leaves exactly what toSqlText
        // should write.
        QCOMPARE(t.toSqlText(), expected.left(19));
    }

    // A start even one millisecond below its minute would make the sum read as second 59, and
    // toSqlText, which truncates, would then write the minute before. The zero seconds and
    // milliseconds rule that out, also for sums past midnight such as 23:59 plus 120.
    void plusMinutesNeverFallsShortOfTheSecond()
    {
        // The whole minutes of a day, each plus every increment the plans use.
        for (int minute = 0; minute < 1440; ++minute) {
            const DayTime start = fromCount(dayCount(kDay, minute / 60, minute % 60));
            for (qint64 add : {1, 10, 15, 30, 60, 120}) {
                const DayTime t = start.plusMinutes(add);
                QCOMPARE(t.timeOfDay().second(), 0);
                QCOMPARE(t.timeOfDay().msec(), 0);
                QCOMPARE(DayTime::wholeMinutesBetween(start, t), add);
            }
        }
    }

    // The steps cross the end of a year and, backwards, the end of February in a common year; the
    // time of day stays as it was.
    void plusDays()
    {
        QCOMPARE(parsed("2026-12-31 23:00:00").plusDays(1).toSqlText(), QStringLiteral("2027-01-01 23:00:00"));
        QCOMPARE(parsed("2026-03-01 08:00:00").plusDays(-1).toSqlText(), QStringLiteral("2026-02-28 08:00:00"));
    }

    // Truncation is the rule here, unlike the rounding in fromDayCount and parse. Rounding
    // 2026-12-31 23:59:59.999 would put the next day, month and year into the SQL.
    void toSqlTextDropsFractions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sql");
        QTest::newRow(".999 stays in its second")
            << QStringLiteral("2026-12-13 11:05:59.999") << QStringLiteral("2026-12-13 11:05:59");
        QTest::newRow(".999 before midnight stays on its day")
            << QStringLiteral("2026-12-31 23:59:59.999") << QStringLiteral("2026-12-31 23:59:59");
        QTest::newRow(".5") << QStringLiteral("2026-12-13 14:00:30.5") << QStringLiteral("2026-12-13 14:00:30");
        QTest::newRow("whole") << QStringLiteral("2026-12-13 09:32:00") << QStringLiteral("2026-12-13 09:32:00");
        QTest::newRow("morning pads with zeros")
            << QStringLiteral("2026-01-02 03:04:05") << QStringLiteral("2026-01-02 03:04:05");
        QTest::newRow("early year pads to four digits")
            << QStringLiteral("0099-01-01 00:00:00") << QStringLiteral("0099-01-01 00:00:00");
    }
    void toSqlTextDropsFractions()
    {
        QFETCH(QString, text);
        QFETCH(QString, sql);
        const auto t = DayTime::parse(text);
        QVERIFY(t.has_value());
        QCOMPARE(t->toSqlText(), sql);
        // C++ looks up a name before :: among namespaces and types, so the local QString sql does
        // not hide the sql namespace.
        QCOMPARE(sql::dateTime(*t), QLatin1Char('\'') + sql + QLatin1Char('\''));
    }

    // Accepted text is a date, optionally followed by a blank or T and a time with two-digit
    // fields; seconds may be left out, and a fraction has one to seven digits. Calendar and clock
    // ranges count too: February 30 or hour 24 is refused, not carried over into the next day.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");  // empty: refused
        QTest::newRow("date only") << QStringLiteral("2026-12-13") << QStringLiteral("2026-12-13 00:00:00.000");
        QTest::newRow("hours and minutes")
            << QStringLiteral("2026-12-13 09:32") << QStringLiteral("2026-12-13 09:32:00.000");
        QTest::newRow("seconds") << QStringLiteral("2026-12-13 09:32:05") << QStringLiteral("2026-12-13 09:32:05.000");
        QTest::newRow("with T") << QStringLiteral("2026-12-13T09:32:05") << QStringLiteral("2026-12-13 09:32:05.000");
        QTest::newRow("with .123")
            << QStringLiteral("2026-12-13 09:32:05.123") << QStringLiteral("2026-12-13 09:32:05.123");
        // The digits are a decimal fraction, not a count of milliseconds, so .1 means 100 ms and
        // not 1 ms.
        QTest::newRow("with .1") << QStringLiteral("2026-12-13 09:32:05.1") << QStringLiteral("2026-12-13 09:32:05.100");
        QTest::newRow("7-digit fraction")
            << QStringLiteral("2026-12-13 09:32:05.1234567") << QStringLiteral("2026-12-13 09:32:05.123");
        // This fraction is 123.5 ms and becomes 124. Rounding half up and half to even agree on
        // that value, so the row does not tell them apart.
        QTest::newRow("7-digit fraction rounds up")
            << QStringLiteral("2026-12-13 09:32:05.1235000") << QStringLiteral("2026-12-13 09:32:05.124");
        // 59.9996 s rounds to 60000 ms, so the carry has to reach the minute.
        QTest::newRow("fraction rounds into the next second")
            << QStringLiteral("2026-12-13 09:32:59.9996") << QStringLiteral("2026-12-13 09:33:00.000");
        QTest::newRow("T and fraction")
            << QStringLiteral("2026-12-13T23:59:59.9990000") << QStringLiteral("2026-12-13 23:59:59.999");
        QTest::newRow("outer blanks") << QStringLiteral("  2026-12-13 09:32:05 ")
                                      << QStringLiteral("2026-12-13 09:32:05.000");
        QTest::newRow("leap day") << QStringLiteral("2024-02-29 12:00:00") << QStringLiteral("2024-02-29 12:00:00.000");
        QTest::newRow("before the epoch")
            << QStringLiteral("1899-12-29 06:00:00") << QStringLiteral("1899-12-29 06:00:00.000");

        // One digit beyond the limit refuses the whole text; the fraction is not shortened to
        // seven digits.
        QTest::newRow("8-digit fraction") << QStringLiteral("2026-12-13 09:32:05.12345678") << QString();
        QTest::newRow("empty fraction") << QStringLiteral("2026-12-13 09:32:05.") << QString();
        QTest::newRow("fraction with a sign") << QStringLiteral("2026-12-13 09:32:05.+12") << QString();
        QTest::newRow("February 30") << QStringLiteral("2026-02-30") << QString();
        QTest::newRow("February 29 of a common year") << QStringLiteral("2026-02-29 10:00:00") << QString();
        QTest::newRow("month 13") << QStringLiteral("2026-13-01") << QString();
        QTest::newRow("day 0") << QStringLiteral("2026-12-00") << QString();
        QTest::newRow("hour 24") << QStringLiteral("2026-12-13 24:00:00") << QString();
        QTest::newRow("minute 60") << QStringLiteral("2026-12-13 23:60") << QString();
        QTest::newRow("second 60") << QStringLiteral("2026-12-13 23:59:60") << QString();
        QTest::newRow("one-digit hour") << QStringLiteral("2026-12-13 9:32") << QString();
        QTest::newRow("one-digit second") << QStringLiteral("2026-12-13 09:32:5") << QString();
        QTest::newRow("slashes") << QStringLiteral("2026/12/13") << QString();
        QTest::newRow("dashes in the time") << QStringLiteral("2026-12-13 09-32") << QString();
        QTest::newRow("other separator") << QStringLiteral("2026-12-13x09:32") << QString();
        QTest::newRow("trailing garbage") << QStringLiteral("2026-12-13 09:32:05 pm") << QString();
        QTest::newRow("garbage") << QStringLiteral("abc") << QString();
        QTest::newRow("letters in the date") << QStringLiteral("2026-1a-13") << QString();
        QTest::newRow("empty") << QString() << QString();
        // A day count in text form is refused; numeric counts enter through fromDayCount.
        QTest::newRow("a number") << QStringLiteral("46369.4625") << QString();
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto t = DayTime::parse(text);
        if (expected.isEmpty()) {
            // The fallback to a default DayTime lets the message be formatted when t is empty,
            // which is the passing case.
            QVERIFY2(!t.has_value(), qPrintable(exact(t.value_or(DayTime()))));
            // Leaves before the dereference below, since a refused text has no value to compare.
            return;
        }
        QVERIFY(t.has_value());
        QCOMPARE(exact(*t), expected);
    }

    // The result takes its date from day and its hour and minute from clock. The seconds of both
    // are dropped: 23:59:59.500 combined with 20:15:45 gives 20:15:00.000. The date part of clock
    // has no influence.
    void atTimeOfDayOf_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("expected");
        QTest::newRow("time-only value of day 0")
            << QStringLiteral("2026-12-13 23:59:59.500") << QStringLiteral("1899-12-30 20:15:45")
            << QStringLiteral("2026-12-13 20:15:00.000");
        QTest::newRow("clock with a date of its own")
            << QStringLiteral("2026-12-13 01:00:00") << QStringLiteral("1900-01-01 08:30:59.999")
            << QStringLiteral("2026-12-13 08:30:00.000");
        QTest::newRow("midnight") << QStringLiteral("2026-12-13 14:00:00") << QStringLiteral("2000-06-01 00:00:00")
                                  << QStringLiteral("2026-12-13 00:00:00.000");
        // 06:00 on 1899-12-29 is -64800000 ms. The start of that day has to be found by rounding
        // down, to -86400000, before 22:10 is added; rounding toward zero would land on
        // 1899-12-30.
        QTest::newRow("before the epoch")
            << QStringLiteral("1899-12-29 06:00:00") << QStringLiteral("1899-12-30 22:10:00")
            << QStringLiteral("1899-12-29 22:10:00.000");
    }
    void atTimeOfDayOf()
    {
        QFETCH(QString, day);
        QFETCH(QString, clock);
        QFETCH(QString, expected);
        // Both optionals are dereferenced without a check, so a new row must use texts that parse
        // accepts.
        QCOMPARE(exact(DayTime::parse(day)->atTimeOfDayOf(*DayTime::parse(clock))), expected);
    }

    void atTimeOfDayOfFromDoubles()
    {
        // cs_cstime arrives as a day count whose fraction alone matters.
        const DayTime clock = fromCount(dayCount(QDate(1899, 12, 30), 20, 0));
        // The 09:02:17 is there to be discarded; just the date may show in the result.
        const DayTime day = fromCount(dayCount(kDay, 9, 2, 17));
        QCOMPARE(exact(day.atTimeOfDayOf(clock)), QStringLiteral("2026-12-13 20:00:00.000"));
    }

    // Milliseconds run evenly through zero, so the day is found by rounding down: -1 belongs to
    // 1899-12-29 at 23:59:59.999, and 18 hours before day 0 is day -1 plus 6 hours.
    void dateAndTimeOfDay_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::newRow("day 0") << qint64(0) << QDate(1899, 12, 30) << QTime(0, 0);
        QTest::newRow("last ms of day 0") << qint64(86'400'000 - 1) << QDate(1899, 12, 30) << QTime(23, 59, 59, 999);
        QTest::newRow("1 ms before day 0") << qint64(-1) << QDate(1899, 12, 29) << QTime(23, 59, 59, 999);
        QTest::newRow("whole day -1") << qint64(-86'400'000) << QDate(1899, 12, 29) << QTime(0, 0);
        QTest::newRow("18 h before day 0") << qint64(-18 * 3'600'000) << QDate(1899, 12, 29) << QTime(6, 0);
        // The LL suffix makes the product 64 bits wide, as 365 * 86400000 is 31536000000 and
        // exceeds a 32-bit int. 1899 has 365 days, so the sum lands one hour into 1898-12-30.
        QTest::newRow("a year earlier") << qint64(-365LL * 86'400'000 + 3'600'000) << QDate(1898, 12, 30)
                                        << QTime(1, 0);
    }
    void dateAndTimeOfDay()
    {
        QFETCH(qint64, ms);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        const DayTime t = DayTime::fromMilliseconds(ms);
        QCOMPARE(t.date(), date);
        QCOMPARE(t.timeOfDay(), time);
        // From here the parts are joined again, so splitting and joining must be inverses on both
        // sides of day 0.
        QCOMPARE(DayTime::fromDateAndTime(date, time), t);
        QCOMPARE(t.toDateTime(), QDateTime(date, time));
        QCOMPARE(DayTime::fromDateTime(QDateTime(date, time)), t);
    }

    void negativeDayCount_data()
    {
        // A day count's integer part is the day and its fraction the time of day, also below
        // zero: -1.25 is 1899-12-29 06:00, not a quarter day before 1899-12-29.
        // -0.5 and 0.5 are the same instant; the day count written back is 0.5.
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<double>("writtenBack");
        QTest::newRow("-1") << -1.0 << QStringLiteral("1899-12-29 00:00:00.000") << -1.0;
        QTest::newRow("-2") << -2.0 << QStringLiteral("1899-12-28 00:00:00.000") << -2.0;
        QTest::newRow("-1.25") << -1.25 << QStringLiteral("1899-12-29 06:00:00.000") << -1.25;
        QTest::newRow("-0.5") << -0.5 << QStringLiteral("1899-12-30 12:00:00.000") << 0.5;
    }
    void negativeDayCount()
    {
        QFETCH(double, days);
        QFETCH(QString, expected);
        QFETCH(double, writtenBack);
        const auto t = DayTime::fromDayCount(days);
        QVERIFY(t.has_value());
        QCOMPARE(exact(*t), expected);
        // Starts from the expected text, so toDayCount is checked apart from fromDayCount.
        // 1899-12-29 06:00 lies 0.75 day before day 0, yet must be written as -1.25; simply
        // dividing the milliseconds by a day's length would give -0.75.
        QCOMPARE(DayTime::parse(expected)->toDayCount(), writtenBack);
    }

    void ordering()
    {
        QVERIFY(parsed("2026-12-13 14:00:00") < parsed("2026-12-13 14:00:00.001"));
        // A default DayTime is midnight of day 0, so a time one second earlier has to sort before
        // it.
        QVERIFY(parsed("1899-12-29 23:59:59") < DayTime());
        QCOMPARE(parsed("2026-12-13T14:00:00"), parsed("2026-12-13 14:00"));
    }

    void sqlTextLiteral_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << QStringLiteral("K001") << QStringLiteral("'K001'");
        // A null QString becomes an empty SQL string, not the keyword NULL.
        QTest::newRow("empty") << QString() << QStringLiteral("''");
        QTest::newRow("embedded quote") << QStringLiteral("O'Brien") << QStringLiteral("'O''Brien'");
        // Both quotes are doubled to four, and the enclosing pair makes six.
        QTest::newRow("only quotes") << QStringLiteral("''") << QStringLiteral("''''''");
        QTest::newRow("quote at both ends") << QStringLiteral("'a'") << QStringLiteral("'''a'''");
        QTest::newRow("Chinese") << QStringLiteral("包房计费") << QStringLiteral("'包房计费'");
        QTest::newRow("Chinese with a quote") << QStringLiteral("小时'价") << QStringLiteral("'小时''价'");
        // Doubling the inner quote keeps the literal open, so the delete remains part of the
        // string value.
        QTest::newRow("injection attempt")
            << QStringLiteral("x'; delete from cm_zd_mxb; --") << QStringLiteral("'x''; delete from cm_zd_mxb; --'");
        QTest::newRow("double quotes untouched") << QStringLiteral("a\"b") << QStringLiteral("'a\"b'");
    }
    void sqlTextLiteral()
    {
        QFETCH(QString, value);
        QFETCH(QString, literal);
        QCOMPARE(sql::text(value), literal);
    }

    void sqlDateTimeLiteral()
    {
        QCOMPARE(sql::dateTime(fromCount(dayCount(kDay, 9, 2)).plusMinutes(30)), QStringLiteral("'2026-12-13 09:32:00'"));
        QCOMPARE(sql::dateTime(DayTime()), QStringLiteral("'1899-12-30 00:00:00'"));
    }

    // In the expected bytes a Chinese character takes two and an ASCII character one, so the
    // six-character title has twelve bytes and the mixed row three. The same rows are used for
    // both directions, so the texts must survive the round trip.
    void codePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("title") << QStringLiteral("后台服务程序") << QByteArray::fromHex("baf3cca8b7fecef1b3ccd0f2");
        QTest::newRow("ASCII") << QStringLiteral("connect") << QByteArray("connect");
        QTest::newRow("mixed") << QStringLiteral("A区") << QByteArray::fromHex("41c7f8");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void codePage()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(codepage::toAnsi(text), bytes);
        QCOMPARE(codepage::fromAnsi(bytes), text);
    }

    // The given folder is normalised to an absolute path with one slash at the end; folder() is
    // that path without the slash. The rows create no folders, so the results follow from the text
    // and, for a relative one, the working directory.
    void appDirectoryOverride_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("path");
        QTest::newRow("no trailing separator") << QStringLiteral("/srv/bath") << QStringLiteral("/srv/bath/");
        QTest::newRow("trailing separator") << QStringLiteral("/srv/bath/") << QStringLiteral("/srv/bath/");
        QTest::newRow("dot segments") << QStringLiteral("/srv/x/../bath/.") << QStringLiteral("/srv/bath/");
        QTest::newRow("relative") << QStringLiteral("rel/dir") << QDir::currentPath() + QStringLiteral("/rel/dir/");
    }
    void appDirectoryOverride()
    {
        QFETCH(QString, given);
        QFETCH(QString, path);
        const AppDirectory dir(given);
        QCOMPARE(dir.path(), path);
        QCOMPARE(dir.folder(), path.chopped(1));
    }

    // A relative name is joined to the folder and then cleaned, so ../other.db climbs out of
    // /srv/bath to /srv/other.db. An absolute name ignores the folder but is cleaned as well.
    void appDirectoryFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("relative") << QStringLiteral("system.ini") << QStringLiteral("/srv/bath/system.ini");
        QTest::newRow("relative in a folder") << QStringLiteral("Update/Server.exe")
                                              << QStringLiteral("/srv/bath/Update/Server.exe");
        QTest::newRow("relative upwards") << QStringLiteral("../other.db") << QStringLiteral("/srv/other.db");
        QTest::newRow("absolute") << QStringLiteral("/var/lib/zy_sos.db") << QStringLiteral("/var/lib/zy_sos.db");
        QTest::newRow("absolute, uncleaned") << QStringLiteral("/var//lib/./zy_sos.db")
                                             << QStringLiteral("/var/lib/zy_sos.db");
    }
    void appDirectoryFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(AppDirectory(QStringLiteral("/srv/bath")).file(name), file);
        // A folder given on the command line holds the companion programs too.
        QCOMPARE(AppDirectory(QStringLiteral("/srv/bath")).programFile(name), file);
    }

    void appDirectoryDefaultsToTheExecutablesFolder()
    {
        // Passing no argument and passing a null string must both fall back to the executable's
        // folder.
        QCOMPARE(AppDirectory().path(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        QCOMPARE(AppDirectory(QString()).folder(), QCoreApplication::applicationDirPath());
    }

    // The Windows installer's record names the data folder of the programs beside it; Linux
    // reads none (the Debian package passes --app-dir), so a copy there keeps its own folder.
    void appDirectoryIgnoresAnInstallationRecordOnLinux()
    {
        // Two separate folders make the outcome visible: had the record been followed, path()
        // would name data instead of programs. QTemporaryDir removes both when the test returns.
        QTemporaryDir programs;
        QTemporaryDir data;
        QFile record(programs.filePath(QStringLiteral("installation.ini")));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write("[bathsrv]\r\nDataFolder=" + data.path().toUtf8() + "\r\n");
        // Closing flushes the buffered text, so the record is complete on disk before
        // forProgramsIn looks at the folder.
        record.close();
        const AppDirectory dir = AppDirectory::forProgramsIn(programs.path());
        QCOMPARE(dir.path(), programs.path() + QLatin1Char('/'));
        QCOMPARE(dir.programFile(QStringLiteral("TolvTaskSvr")), programs.filePath(QStringLiteral("TolvTaskSvr")));
        QVERIFY(!dir.isRecordedDataFolder());
    }
};

// Provides a main with a QCoreApplication, which applicationDirPath needs. The moc include after
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDayTime)
#include "tst_day_time.moc"
