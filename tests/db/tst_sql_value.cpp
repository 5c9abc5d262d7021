// Reading fetched values in the forms the billing code asks for. A value that cannot be read
// must surface as a Failure with a message (it ends in the service log), never as a crash or a
// silent 0.
#include "db/query.h"
#include "db/result_set.h"
#include "db/sql_value.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/failure.h"

#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace bathsrv;

// Checks how one fetched value reads as text, integer, float, money, date-time and boolean, and
// how columns are found by name. The table in readers_data pairs a SqlValue with the expected
// result of each reading, written as text so that one comparison serves them all. readers fetches
// a row and runs the readers through attempt, which turns a proper Failure into the marker kFails.
// The metatype declaration lets a SqlValue travel through the test table, so it has to precede the
// first use as a column type. The remaining tests cover null handling, failure messages, ResultSet
// lookup and a Query run against a temporary SQLite file.
Q_DECLARE_METATYPE(bathsrv::SqlValue)

namespace {

// Marks a reading that must raise.
const QString kFails = QStringLiteral("!");
// Marks a reading the row does not check.
const QString kAny = QStringLiteral("*");

// Day zero for numbers read as dates: 0 gives 1899-12-30, 42 gives 1900-02-10 and -3 gives
// 1899-12-27.
const QDate kEpoch(1899, 12, 30);
// Comes out as 46369, the whole-day part expected when 2026-12-13 is read as an integer. It is
// computed from kEpoch at start-up, so it must stay below it in this file.
const double kDay = double(kEpoch.daysTo(QDate(2026, 12, 13)));

// Runs one reader and gives its result as text, or kFails after checking that the failure
// carries a message naming what was asked for.
template <typename Read>
QString attempt(Read read, const char* form, QString* failureMessage)
{
    // Only Failure is caught. An exception of another type leaves this function and fails the
    // test, as a reader may refuse a value in no other way.
    try {
        return read();
    } catch (const Failure& failure) {
        *failureMessage = failure.message();
        // The message must contain the form's name, for example "integer" or "date-time", so
        // rewording those messages in the readers breaks these rows. The text returned here
        // differs from kFails, so the comparison fails and the warning shows the offending
        // message.
        if (failure.message().isEmpty() || !failure.message().contains(QLatin1String(form)))
            return QStringLiteral("failure without a usable message: ") + failure.message();
        // An unreadable value has to be reported as a General failure; another kind fails the row
        // even if the message is right.
        if (failure.kind() != FailureKind::General)
            return QStringLiteral("failure of the wrong kind");
        return kFails;
    }
}

// Keeps the milliseconds, which asText drops, so a reading that is off by a fraction of a second
// still shows up.
QString exact(DayTime t)
{
    return t.date().toString(Qt::ISODate) + QLatin1Char(' ') + t.timeOfDay().toString(QStringLiteral("hh:mm:ss.zzz"));
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name without the suffix.
class TestSqlValue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readers_data()
    {
        // The values streamed into each row must follow the order of these columns, and the names
        // must match the QFETCH calls in readers.
        QTest::addColumn<SqlValue>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("integer");
        QTest::addColumn<QString>("floating");
        QTest::addColumn<QString>("money");  // units of 1/10000
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("boolean");

        // NULL reads as a zero of each form instead of failing: empty text, 0, day zero and false.
        QTest::newRow("NULL") << SqlValue::null() << QString() << QStringLiteral("0") << QStringLiteral("0")
                              << QStringLiteral("0") << QStringLiteral("1899-12-30 00:00:00.000")
                              << QStringLiteral("false");

        QTest::newRow("integer 42") << SqlValue::integer(42) << QStringLiteral("42") << QStringLiteral("42")
                                    << QStringLiteral("42") << QStringLiteral("420000")
                                    << QStringLiteral("1900-02-10 00:00:00.000") << QStringLiteral("true");
        QTest::newRow("integer 0") << SqlValue::integer(0) << QStringLiteral("0") << QStringLiteral("0")
                                   << QStringLiteral("0") << QStringLiteral("0")
                                   << QStringLiteral("1899-12-30 00:00:00.000") << QStringLiteral("false");
        // Negative day counts go back from day zero, and any non-zero number is true, not just 1.
        QTest::newRow("integer -3") << SqlValue::integer(-3) << QStringLiteral("-3") << QStringLiteral("-3")
                                    << QStringLiteral("-3") << QStringLiteral("-30000")
                                    << QStringLiteral("1899-12-27 00:00:00.000") << QStringLiteral("true");
        // Money counts 1/10000, so 10^15 would need 10^19 units, beyond the signed 64-bit limit of
        // about 9.22 * 10^18. As a day count it is out of range too, yet the plain integer reading
        // still works.
        QTest::newRow("integer too large for money")
            << SqlValue::integer(1'000'000'000'000'000LL) << QStringLiteral("1000000000000000")
            << QStringLiteral("1000000000000000") << kAny << kFails << kFails << QStringLiteral("true");

        // The integer reading rounds 2.75 up to 3 where a cast would give 2. Money keeps the
        // fraction as 27500 units.
        QTest::newRow("float 2.75") << SqlValue::floating(2.75) << QStringLiteral("2.75") << QStringLiteral("3")
                                    << QStringLiteral("2.75") << QStringLiteral("27500") << kAny
                                    << QStringLiteral("true");
        QTest::newRow("float 0") << SqlValue::floating(0.0) << QStringLiteral("0") << QStringLiteral("0")
                                 << QStringLiteral("0") << QStringLiteral("0")
                                 << QStringLiteral("1899-12-30 00:00:00.000") << QStringLiteral("false");
        // 11:06 is 666 minutes, or 666 / 1440 = 0.4625 of a day, so the value is 46369.4625. The
        // date-time must come back to the exact millisecond despite the inexact binary fraction.
        QTest::newRow("float day count of 11:06")
            << SqlValue::floating(kDay + (11 * 60 + 6) / 1440.0) << kAny << QStringLiteral("46369") << kAny << kAny
            << QStringLiteral("2026-12-13 11:06:00.000") << QStringLiteral("true");
        // 10^19 does not fit a signed 64-bit integer, so the conversion must be refused before it
        // happens: casting an out-of-range double is undefined behaviour in C++.
        QTest::newRow("huge float") << SqlValue::floating(1e19) << kAny << kFails << QStringLiteral("1e+19") << kFails
                                    << kFails << QStringLiteral("true");
        QTest::newRow("negative huge float")
            << SqlValue::floating(-1e300) << kAny << kFails << QStringLiteral("-1e+300") << kFails << kFails
            << QStringLiteral("true");
        // NaN compares false with everything, so a range check written as "too small or too large"
        // would let it through. This row catches that.
        QTest::newRow("NaN") << SqlValue::floating(std::numeric_limits<double>::quiet_NaN()) << kAny << kFails << kAny
                             << kFails << kFails << kAny;
        QTest::newRow("infinity") << SqlValue::floating(std::numeric_limits<double>::infinity()) << kAny << kFails
                                  << kAny << kFails << kFails << QStringLiteral("true");

        // Text keeps the decimal's trailing zeros, while the float reading drops them. Unlike
        // integers and floats, a decimal is not accepted as a day count.
        QTest::newRow("decimal 150.0000")
            << SqlValue::decimal(QStringLiteral("150.0000")) << QStringLiteral("150.0000") << QStringLiteral("150")
            << QStringLiteral("150") << QStringLiteral("1500000") << kFails << QStringLiteral("true");
        QTest::newRow("decimal 0.5000") << SqlValue::decimal(QStringLiteral("0.5000")) << QStringLiteral("0.5000")
                                        << kAny << QStringLiteral("0.5") << QStringLiteral("5000") << kFails
                                        << QStringLiteral("true");
        QTest::newRow("decimal -7.6250") << SqlValue::decimal(QStringLiteral("-7.6250")) << QStringLiteral("-7.6250")
                                         << kAny << QStringLiteral("-7.625") << QStringLiteral("-76250") << kFails
                                         << QStringLiteral("true");
        QTest::newRow("decimal 0.0000") << SqlValue::decimal(QStringLiteral("0.0000")) << QStringLiteral("0.0000")
                                        << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0") << kFails
                                        << QStringLiteral("false");

        QTest::newRow("text abc") << SqlValue::text(QStringLiteral("abc")) << QStringLiteral("abc") << kFails
                                  << kFails << kFails << kFails << kFails;
        QTest::newRow("text Chinese") << SqlValue::text(QStringLiteral("小时")) << QStringLiteral("小时") << kFails
                                      << kFails << kFails << kFails << kFails;
        // Blanks around a number are ignored when it is parsed but kept when the value is read as
        // text.
        QTest::newRow("text number with blanks")
            << SqlValue::text(QStringLiteral(" 12 ")) << QStringLiteral(" 12 ") << QStringLiteral("12")
            << QStringLiteral("12") << QStringLiteral("120000") << kFails << QStringLiteral("true");
        QTest::newRow("text decimal") << SqlValue::text(QStringLiteral("40.00")) << QStringLiteral("40.00") << kAny
                                      << QStringLiteral("40") << QStringLiteral("400000") << kFails
                                      << QStringLiteral("true");
        // Text holding a date reads only as text or date-time; there is no detour through the day
        // count to a number, unlike a real date-time value.
        QTest::newRow("text date-time")
            << SqlValue::text(QStringLiteral("2026-12-13 14:00:00")) << QStringLiteral("2026-12-13 14:00:00")
            << kFails << kFails << kFails << QStringLiteral("2026-12-13 14:00:00.000") << kFails;
        // Seven fraction digits are accepted, and .1230000 becomes 123 milliseconds.
        QTest::newRow("text date-time with 7-digit fraction")
            << SqlValue::text(QStringLiteral("2026-12-13 14:00:00.1230000")) << kAny << kFails << kFails << kFails
            << QStringLiteral("2026-12-13 14:00:00.123") << kFails;
        // 30 February has the right shape but is no calendar day, so it must fail and not roll
        // over into March.
        QTest::newRow("text impossible date") << SqlValue::text(QStringLiteral("2026-02-30 14:00:00")) << kAny
                                              << kFails << kFails << kFails << kFails << kFails;
        // The words true and false are matched without regard to case, and they count as booleans
        // only, not as 1 or 0.
        QTest::newRow("text true") << SqlValue::text(QStringLiteral("True")) << QStringLiteral("True") << kFails
                                   << kFails << kFails << kFails << QStringLiteral("true");
        QTest::newRow("text false") << SqlValue::text(QStringLiteral("false")) << QStringLiteral("false") << kFails
                                    << kFails << kFails << kFails << QStringLiteral("false");
        // Numeric text is judged by its value as a boolean, but it is not taken as a day count:
        // integer 0 reads as a date, text "0" does not.
        QTest::newRow("text 0") << SqlValue::text(QStringLiteral("0")) << QStringLiteral("0") << QStringLiteral("0")
                                << QStringLiteral("0") << QStringLiteral("0") << kFails << QStringLiteral("false");
        QTest::newRow("text 1") << SqlValue::text(QStringLiteral("1")) << QStringLiteral("1") << QStringLiteral("1")
                                << QStringLiteral("1") << QStringLiteral("10000") << kFails << QStringLiteral("true");
        QTest::newRow("empty text") << SqlValue::text(QString()) << QString() << kAny << kAny << kAny << kFails
                                    << QStringLiteral("false");

        // A date-time gives its day count as an integer, here 46369, but refuses to become money
        // or a boolean.
        QTest::newRow("date-time") << SqlValue::dateTime(*DayTime::parse(u"2026-12-13 11:06:00"))
                                   << QStringLiteral("2026-12-13 11:06:00") << QStringLiteral("46369") << kAny
                                   << kFails << QStringLiteral("2026-12-13 11:06:00.000") << kFails;
        // Text cuts the milliseconds off: 11:06:59.999 stays 11:06:59 and does not round up to
        // 11:07:00.
        QTest::newRow("date-time with milliseconds")
            << SqlValue::dateTime(*DayTime::parse(u"2026-12-13 11:06:59.999")) << QStringLiteral("2026-12-13 11:06:59")
            << kAny << kAny << kFails << QStringLiteral("2026-12-13 11:06:59.999") << kFails;
    }
    void readers()
    {
        QFETCH(SqlValue, value);
        QFETCH(QString, text);
        QFETCH(QString, integer);
        QFETCH(QString, floating);
        QFETCH(QString, money);
        QFETCH(QString, dateTime);
        QFETCH(QString, boolean);

        QString message;
        auto check = [&](const QString& expected, const QString& actual, const char* form) {
            // The reader has already run by the time this is reached, so even an unchecked form
            // must not crash or throw anything but a Failure.
            if (expected == kAny)
                return true;
            if (actual != expected) {
                // QVERIFY would only report that check returned false, so the form and both texts
                // are logged here first.
                qWarning("%s: got %s, expected %s", form, qPrintable(actual), qPrintable(expected));
                return false;
            }
            return true;
        };
        // Called without attempt because text is the one form every value must supply; a Failure
        // here fails the row.
        QVERIFY(check(text, value.asText(), "text"));
        QVERIFY(check(integer, attempt([&] { return QString::number(value.asInteger()); }, "integer", &message),
                      "integer"));
        // Fifteen significant digits hide binary noise and drop trailing zeros, so 150.0000 is
        // expected as "150" and 10^19 as "1e+19".
        QVERIFY(check(floating, attempt([&] { return QString::number(value.asFloat(), 'g', 15); }, "float", &message),
                      "float"));
        QVERIFY(check(money, attempt([&] { return QString::number(value.asMoney().units()); }, "money", &message),
                      "money"));
        QVERIFY(check(dateTime, attempt([&] { return exact(value.asDateTime()); }, "date-time", &message),
                      "date-time"));
        QVERIFY(check(boolean,
                      attempt([&] { return value.asBoolean() ? QStringLiteral("true") : QStringLiteral("false"); },
                              "boolean", &message),
                      "boolean"));
    }

    // Null is a type of its own. A zero or a text value is not null, even though NULL and integer
    // 0 give the same numbers when read.
    void nullIsNull()
    {
        QVERIFY(SqlValue().isNull());
        QCOMPARE(SqlValue().type(), SqlValue::Type::Null);
        QVERIFY(!SqlValue::text(QString()).isNull());
        QVERIFY(!SqlValue::integer(0).isNull());
        QCOMPARE(SqlValue::decimal(QStringLiteral("1.0000")).type(), SqlValue::Type::Decimal);
    }

    void failureMessageNamesTheValue()
    {
        try {
            (void)SqlValue::text(QStringLiteral("abc")).asInteger();
            // Reached only if the read returned a value, which would be the silent wrong result
            // this test guards against.
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QVERIFY2(failure.message().contains(QLatin1String("abc")), qPrintable(failure.message()));
            // A bad value must not be mistaken for a broken connection.
            QVERIFY(!failure.isConnectionLost());
            // what() has to carry the same message encoded as UTF-8, so code that catches a
            // standard exception loses nothing.
            QCOMPARE(QString::fromUtf8(failure.what()), failure.message());
        }
    }

    void columnIndex_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        // Lookup ignores case, needs the whole name and returns the first match, or -1 if there is
        // none. "KD_CODE" fits both index 1 and index 3 and must give 1.
        QTest::newRow("exact") << QStringLiteral("kd_code") << 1;
        QTest::newRow("upper case") << QStringLiteral("LSID") << 0;
        QTest::newRow("lower case of upper") << QStringLiteral("lsid") << 0;
        QTest::newRow("mixed case") << QStringLiteral("Jf_ZhJzTime") << 2;
        QTest::newRow("first of duplicates") << QStringLiteral("KD_CODE") << 1;
        QTest::newRow("missing") << QStringLiteral("xf_money") << -1;
        QTest::newRow("prefix only") << QStringLiteral("kd") << -1;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("Chinese alias") << QStringLiteral("金额") << 4;
    }
    void columnIndex()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        ResultSet r;
        // The columns are filled in by hand, so the lookup is tested without a database. Indexes 1
        // and 3 differ only in case, which makes them duplicates.
        r.columns = {QStringLiteral("LSID"), QStringLiteral("kd_code"), QStringLiteral("jf_zhjztime"),
                     QStringLiteral("Kd_Code"), QStringLiteral("金额")};
        QCOMPARE(r.columnIndex(name), index);
    }

    void queryFieldUsesTheFirstOfDuplicates()
    {
        // "select a.*, b.*" repeats names; the first table's column is the one read.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SqliteConnection connection(dir.filePath(QStringLiteral("v.db")), true);
        connection.open();
        Query q;
        q.connection = &connection;
        q.sql << QStringLiteral("select 'first' as kd_code, 'second' as KD_CODE");
        // Opening leaves the query on the first row, so the field can be read without a call to
        // next.
        q.open();
        QCOMPARE(q.field(u"Kd_Code").asText(), QStringLiteral("first"));
        try {
            (void)q.field(u"nosuch");
            QFAIL("unknown field read");
        } catch (const Failure& failure) {
            // Tested while a row is still current, so the name alone is the cause. The message
            // repeats the name as the caller spelled it.
            QCOMPARE(failure.message(), QStringLiteral("Field 'nosuch' not found"));
        }
        // The result has a single row, so one step reaches the end.
        q.next();
        QVERIFY(q.eof());
        // The name is valid here, so the failure can only come from having no current row; stale
        // data from the last row must not be returned.
        try {
            (void)q.field(u"kd_code");
            QFAIL("field read past the last row");
        } catch (const Failure&) {
        }
    }
};

// Runs the tests without a GUI application object. The moc output included below is needed because
// the Q_OBJECT class is defined in a source file, and it must come after that class.
QTEST_GUILESS_MAIN(TestSqlValue)
#include "tst_sql_value.moc"
