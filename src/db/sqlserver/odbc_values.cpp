/*
 * Reads the current result of a statement into a ResultSet. The columns are described once, and
 * their SQL types then decide for each row how a value is fetched: fixed-size numbers and
 * timestamps in one call, text and binary in pieces of any length. Values are taken once each and
 * from left to right, the order that all ODBC drivers support for SQLGetData. Later results of the
 * batch are left for the caller to step to or drain.
 */
#include "db/sqlserver/odbc_values.h"

#include "db/sqlserver/odbc_statement.h"
#include "db/sqlserver/odbc_text.h"
#include "shared/failure.h"

#include <QByteArray>
#include <QDate>
#include <QTime>

#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <optional>

namespace bathsrv::odbc {

namespace {

// SQL Server's own type codes, which the generic ODBC headers do not name.
constexpr SQLSMALLINT kSsVariant = -150;
constexpr SQLSMALLINT kSsTime2 = -154;

// Guards memory against a driver that never ends a long value.
constexpr qsizetype kMaxValueBytes = qsizetype(512) * 1024 * 1024;

struct Column {
    QString name;
    SQLSMALLINT type = SQL_UNKNOWN_TYPE;
};

Column describe(const Statement& st, SQLUSMALLINT index)
{
    Column c;
    std::vector<SQLWCHAR> name(256, SQLWCHAR(0));
    SQLSMALLINT nameLength = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    SQLRETURN rc = SQLDescribeColW(st.handle(), index, name.data(), SQLSMALLINT(name.size()), &nameLength, &c.type,
                                   &size, &digits, &nullable);
    // The length excludes the terminator, so a name of 256 or more units was cut. One of 300 units
    // is described again into a buffer of 301.
    if (SQL_SUCCEEDED(rc) && nameLength >= SQLSMALLINT(name.size())) {
        name.assign(size_t(nameLength) + 1, SQLWCHAR(0));
        rc = SQLDescribeColW(st.handle(), index, name.data(), SQLSMALLINT(name.size()), &nameLength, &c.type, &size,
                             &digits, &nullable);
    }
    if (!SQL_SUCCEEDED(rc))
        st.raise("SQLDescribeCol", rc);
    c.name = fromWide(name.data(), unitsWithin(nameLength, name.size()));
    return c;
}

// Reads a value of any length piece by piece. nullopt for NULL.
std::optional<QByteArray> readPieces(const Statement& st, SQLUSMALLINT index, SQLSMALLINT cType, SQLLEN terminator)
{
    alignas(8) char buffer[8192];
    // The driver ends each piece of text with a terminator that is not part of the value. Text
    // therefore gets 8190 usable bytes (4095 units) per call, binary data the full 8192.
    const SQLLEN room = SQLLEN(sizeof buffer) - terminator;
    QByteArray bytes;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(st.handle(), index, cType, buffer, SQLLEN(sizeof buffer), &indicator);
        if (rc == SQL_NO_DATA)
            break;  // the previous piece was the last
        if (!SQL_SUCCEEDED(rc))
            st.raise("SQLGetData", rc);
        // NULL is told apart from an empty value, which arrives with indicator 0 and returns an
        // empty array.
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        // The indicator gives the bytes still left before this call, or SQL_NO_TOTAL when the
        // driver cannot tell. A text of 20000 bytes reports 20000, 11810 and 3620: two full pieces
        // of 8190, then a last one of 3620 that ends the loop.
        const bool whole = indicator != SQL_NO_TOTAL && indicator >= 0 && indicator <= room;
        const SQLLEN piece = whole ? indicator : room;
        bytes.append(buffer, qsizetype(piece));
        if (whole)
            break;
        // Checked after the append, so the array can pass the limit by one piece before this
        // raises.
        if (bytes.size() > kMaxValueBytes)
            throw Failure(QStringLiteral("A value of column %1 is longer than this program can hold").arg(index));
    }
    return bytes;
}

std::optional<QString> readText(const Statement& st, SQLUSMALLINT index)
{
    const auto bytes = readPieces(st, index, SQL_C_WCHAR, SQLLEN(sizeof(SQLWCHAR)));
    if (!bytes)
        return std::nullopt;
    return fromWide(bytes->constData(), bytes->size() / qsizetype(sizeof(SQLWCHAR)));
}

// T must be the C type that cType names: for fixed-size types the driver writes by cType and
// ignores the buffer length passed to it.
template <typename T>
std::optional<T> readFixed(const Statement& st, SQLUSMALLINT index, SQLSMALLINT cType)
{
    T value{};
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(st.handle(), index, cType, &value, SQLLEN(sizeof value), &indicator);
    if (!SQL_SUCCEEDED(rc))
        st.raise("SQLGetData", rc);
    if (indicator == SQL_NULL_DATA)
        return std::nullopt;
    return value;
}

// Some drivers give decimals below one as ".5000"; the money reader wants a leading digit.
QString normalisedDecimal(QString text)
{
    // ".5000" becomes "0.5000" and "-.50" becomes "-0.50"; other texts are only trimmed.
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('.')))
        text.prepend(QLatin1Char('0'));
    else if (text.startsWith(QLatin1String("-.")))
        text.insert(1, QLatin1Char('0'));
    return text;
}

SqlValue timestampValue(const SQL_TIMESTAMP_STRUCT& ts)
{
    const QDate date(int(ts.year), int(ts.month), int(ts.day));
    // ODBC allows seconds up to 61 for leap seconds. They pass, and the sum below carries them
    // over: 23:59:60 becomes midnight of the next day.
    if (!date.isValid() || ts.hour > 23 || ts.minute > 59 || ts.second > 61) {
        // Not a date this program can count with; keep what the driver said as text.
        return SqlValue::text(QStringLiteral("%1-%2-%3 %4:%5:%6")
                                  .arg(int(ts.year), 4, 10, QLatin1Char('0'))
                                  .arg(int(ts.month), 2, 10, QLatin1Char('0'))
                                  .arg(int(ts.day), 2, 10, QLatin1Char('0'))
                                  .arg(int(ts.hour), 2, 10, QLatin1Char('0'))
                                  .arg(int(ts.minute), 2, 10, QLatin1Char('0'))
                                  .arg(int(ts.second), 2, 10, QLatin1Char('0')));
    }
    const std::int64_t dayStart = DayTime::fromDateAndTime(date, QTime(0, 0)).milliseconds();
    const std::int64_t clock =
        (std::int64_t(ts.hour) * 3600 + std::int64_t(ts.minute) * 60 + std::int64_t(ts.second)) * 1000;
    // The fraction is in nanoseconds and is rounded to the nearest millisecond: 996666700 gives
    // 997. 999999900 gives 1000, which the addition carries into the next second.
    const std::int64_t fractionMs = (std::int64_t(ts.fraction) + 500'000) / 1'000'000;
    return SqlValue::dateTime(DayTime::fromMilliseconds(dayStart + clock + fractionMs));
}

// A time-of-day column reads as that time on day 0, like a date-time holding only a time.
// Fetched as text: ODBC's own conversion of a time to a timestamp puts today's date on it.
SqlValue timeOfDayValue(const QString& text)
{
    const QString t = text.trimmed();
    // Gives -1 for a non-digit or a position past the end, so it can run on a short text before
    // the size is checked.
    auto number = [&t](qsizetype from, qsizetype count) -> int {
        int v = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            if (i >= t.size() || t[i] < u'0' || t[i] > u'9')
                return -1;
            v = v * 10 + (t[i].unicode() - u'0');
        }
        return v;
    };
    const int h = number(0, 2), m = number(3, 2), s = number(6, 2);
    // The size test stands first because t[2] and t[5] may be read only when the text is long
    // enough. Whatever is not HH:MM:SS is kept as the driver's own text, untrimmed.
    if (t.size() < 8 || t[2] != u':' || t[5] != u':' || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return SqlValue::text(text);
    std::int64_t ms = (std::int64_t(h) * 3600 + m * 60 + s) * 1000;
    if (t.size() > 8) {
        if (t[8] != u'.')
            return SqlValue::text(text);
        std::int64_t fraction = 0;
        std::int64_t scale = 1;
        // Nine digits at most are used, which keeps the products below within 64 bits; what
        // follows them is ignored.
        for (qsizetype i = 9; i < t.size() && i < 18; ++i) {
            if (t[i] < u'0' || t[i] > u'9')
                return SqlValue::text(text);
            fraction = fraction * 10 + (t[i].unicode() - u'0');
            scale *= 10;
        }
        // Rounds half up in whole numbers. For ".1235" the fraction is 1235 and the scale 10000,
        // so (2470000 + 10000) / 20000 adds 124 ms. "23:59:59.9999" rounds up to 86400000 ms, a
        // full day.
        ms += (fraction * 1000 * 2 + scale) / (scale * 2);
    }
    return SqlValue::dateTime(DayTime::fromMilliseconds(ms));
}

// Two upper-case digits per byte, without a prefix: the bytes 10 and 255 read "0AFF".
QString hexText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

SqlValue readValue(const Statement& st, SQLUSMALLINT index, SQLSMALLINT type)
{
    switch (type) {
    // Every integer width is fetched as 64 bits, so the driver does the widening and one path
    // serves them all.
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        if (const auto v = readFixed<SQLBIGINT>(st, index, SQL_C_SBIGINT))
            return SqlValue::integer(std::int64_t(*v));
        return SqlValue::null();
    case SQL_BIT:
        if (const auto v = readFixed<SQLCHAR>(st, index, SQL_C_BIT))
            return SqlValue::integer(*v != 0 ? 1 : 0);
        return SqlValue::null();
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        if (const auto v = readFixed<SQLDOUBLE>(st, index, SQL_C_DOUBLE))
            return SqlValue::floating(double(*v));
        return SqlValue::null();
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        // Text keeps every digit of money and decimal columns; a double would not.
        if (const auto v = readText(st, index))
            return SqlValue::decimal(normalisedDecimal(*v));
        return SqlValue::null();
    // ODBC converts a plain date to a timestamp with a zero time, so dates and date-times share
    // one reader.
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
    case SQL_TIMESTAMP:
        if (const auto v = readFixed<SQL_TIMESTAMP_STRUCT>(st, index, SQL_C_TYPE_TIMESTAMP))
            return timestampValue(*v);
        return SqlValue::null();
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case kSsTime2:
        if (const auto v = readText(st, index))
            return timeOfDayValue(*v);
        return SqlValue::null();
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        if (const auto v = readPieces(st, index, SQL_C_BINARY, 0))
            return SqlValue::text(hexText(*v));
        return SqlValue::null();
    case kSsVariant:
    default:
        // Character, GUID, XML and whatever else the driver has: its own text for it.
        if (const auto v = readText(st, index))
            return SqlValue::text(*v);
        return SqlValue::null();
    }
}

}  // namespace

// Needs a statement standing on a result with columns, before its first fetch. A result without
// rows still returns its column names.
ResultSet fetchAll(const Statement& st, SQLSMALLINT columnCount)
{
    ResultSet result;
    std::vector<SQLSMALLINT> types;
    types.reserve(size_t(columnCount));
    // ODBC numbers columns from 1, while types counts from 0; hence the i + 1 when values are
    // read.
    for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(columnCount); ++i) {
        Column c = describe(st, i);
        result.columns << c.name;
        types.push_back(c.type);
    }
    for (;;) {
        const SQLRETURN rc = SQLFetch(st.handle());
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            st.raise("SQLFetch", rc);
        // Values go in one after another without row marks: two rows of three columns make six
        // appends, the first row's three ahead of the second's. A NULL is appended too, or the
        // later values would shift to the wrong columns.
        for (size_t i = 0; i < types.size(); ++i)
            result.append(readValue(st, SQLUSMALLINT(i + 1), types[i]));
    }
    return result;
}


}  // namespace bathsrv::odbc
