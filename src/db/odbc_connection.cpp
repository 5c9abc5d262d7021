/*
 * Runs SQL text over one ODBC connection, hands results back as SqlValue rows, and turns ODBC
 * errors into Failure exceptions that tell a lost link from other trouble. open() builds the
 * environment and connection handles; execute() and query() each create a short-lived Statement on
 * that connection and step through the results of the batch. For query(), the rows pass through
 * fetchAll(), which describes the columns and lets readValue() pick a reader by SQL type.
 * Transactions switch the connection's autocommit mode, with m_inTransaction recording the state.
 * Error records have to be read before the next call on the same handle, because that call
 * discards them.
 */
#include "db/odbc_connection.h"

#include "db/connection_failure.h"
#include "shared/failure.h"

#include <QByteArray>
#include <QStringList>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace bathsrv {

// toWide and fromWide copy UTF-16 units with memcpy, so a four-byte SQLWCHAR would garble text and
// spoil the lengths.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the wide ODBC calls must speak UTF-16");

// Exists only between a successful open() and close(). The connection belongs to the environment,
// so dbc must be released before env.
struct OdbcConnection::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
};

namespace {

// SQL Server's own type codes, which the generic ODBC headers do not name.
constexpr SQLSMALLINT kSsVariant = -150;
constexpr SQLSMALLINT kSsTime2 = -154;

// Guards memory against a driver that never ends a long value.
constexpr qsizetype kMaxValueBytes = qsizetype(512) * 1024 * 1024;

// The extra zero unit terminates the text, which the SQL_NTS length in open() depends on. It also
// gives empty text a real buffer to point at.
std::vector<SQLWCHAR> toWide(const QString& text)
{
    std::vector<SQLWCHAR> wide(size_t(text.size()) + 1, SQLWCHAR(0));
    if (!text.isEmpty())
        std::memcpy(wide.data(), text.utf16(), size_t(text.size()) * sizeof(SQLWCHAR));
    return wide;
}

// The length counts UTF-16 units, not bytes, and the data needs no terminator. Zero or a negative
// length gives an empty string.
QString fromWide(const void* data, qsizetype units)
{
    if (units <= 0)
        return {};
    QString text(units, Qt::Uninitialized);
    std::memcpy(text.data(), data, size_t(units) * sizeof(SQLWCHAR));
    return text;
}

// The characters a driver says it wrote, never more than the buffer (less its terminator) holds.
qsizetype unitsWithin(SQLSMALLINT reported, size_t bufferUnits)
{
    // Drivers report the full length even when they cut the text: a reported 3000 with a buffer of
    // 1024 units yields 1023.
    const qsizetype most = qsizetype(bufferUnits) - 1;
    return reported < 0 ? 0 : (qsizetype(reported) > most ? most : qsizetype(reported));
}

// Two parallel lists: the same index in both belongs to the same driver record.
struct Diagnostics {
    QStringList states;
    QStringList messages;
};

// Collects the driver's records without throwing; a null handle gives empty lists. Call it
// straight after the failed call, while the handle still exists.
Diagnostics readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    Diagnostics d;
    if (handle == SQL_NULL_HANDLE)
        return d;
    // A driver in trouble may repeat itself endlessly; a few dozen records say all there is.
    for (SQLSMALLINT record = 1; record <= 64; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> text(1024, SQLWCHAR(0));
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(),
                                      SQLSMALLINT(text.size()), &length);
        // The reported length leaves out the terminator, so a message of exactly 1024 units was
        // cut too and needs 1025. The same record can be asked for again with a larger buffer.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(text.size())) {
            text.assign(size_t(length) + 1, SQLWCHAR(0));
            rc = SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(),
                                SQLSMALLINT(text.size()), &length);
        }
        // SQL_NO_DATA after the last record is the usual way out of the loop; an error from the
        // diagnostic call ends it too.
        if (!SQL_SUCCEEDED(rc))
            break;
        const qsizetype units = unitsWithin(length, text.size());
        d.states << fromWide(state, 5);
        d.messages << fromWide(text.data(), units);
    }
    return d;
}

// Puts each record on its own line in the driver's order. With no records, the name of the call
// and its return code stand in.
QString messageOf(const Diagnostics& d, const char* call, SQLRETURN rc)
{
    if (!d.messages.isEmpty())
        return d.messages.join(QLatin1Char('\n'));
    return QStringLiteral("%1 failed (ODBC return code %2) without a diagnostic message")
        .arg(QLatin1String(call))
        .arg(int(rc));
}

// A null handle counts as dead. If the driver cannot answer the question, the connection counts as
// alive, so the failure stays a general one.
bool connectionDead(SQLHDBC dbc)
{
    if (dbc == SQL_NULL_HDBC)
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr);
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

// One matching state among the records is enough: 08S01 gives ConnectionLost at once, while 42000
// leaves the decision to connectionDead(). The connection handle must not have been freed yet.
FailureKind kindOf(const Diagnostics& d, SQLHDBC dbc)
{
    for (const QString& state : d.states) {
        // Class 08 is the link itself; HYT01 is the link timing out, not a statement.
        if (state.startsWith(QLatin1String("08")) || state == QLatin1String("HYT01"))
            return FailureKind::ConnectionLost;
    }
    return connectionDead(dbc) ? FailureKind::ConnectionLost : FailureKind::General;
}

// Carries the same kind as a dropped link, so callers can handle both in one place.
[[noreturn]] void raiseClosed()
{
    throw Failure(failure_text::disconnected(), FailureKind::ConnectionLost);
}

// The connection is passed beside the failing handle because both the second look for messages and
// the dead-link test need it.
[[noreturn]] void raiseFrom(SQLSMALLINT handleType, SQLHANDLE handle, SQLHDBC dbc, const char* call, SQLRETURN rc)
{
    Diagnostics d = readDiagnostics(handleType, handle);
    // Some drivers leave statement failures on the connection handle.
    if (d.messages.isEmpty() && handleType != SQL_HANDLE_DBC)
        d = readDiagnostics(SQL_HANDLE_DBC, dbc);
    throw Failure(messageOf(d, call, rc), kindOf(d, dbc));
}

// Frees the connection first, since an environment that still has connections cannot be freed.
// Setting the handles to null makes a second call harmless. It does not disconnect; that must
// happen before.
void freeHandles(SQLHENV& env, SQLHDBC& dbc)
{
    if (dbc != SQL_NULL_HDBC) {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        dbc = SQL_NULL_HDBC;
    }
    if (env != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        env = SQL_NULL_HENV;
    }
}

// ODBC takes integer attributes in the pointer argument itself, not through an address. The result
// goes out through rc instead of an exception because close() ignores it and rollback() holds it
// back.
void setUInt(SQLHDBC dbc, SQLINTEGER attribute, SQLULEN value, SQLRETURN& rc)
{
    rc = SQLSetConnectAttrW(dbc, attribute, reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(value)),
                            SQL_IS_UINTEGER);
}

// One statement handle, freed on every way out of a call.
class Statement {
public:
    explicit Statement(SQLHDBC dbc) : m_dbc(dbc)
    {
        const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_stmt);
        if (!SQL_SUCCEEDED(rc)) {
            m_stmt = SQL_NULL_HSTMT;
            // No statement handle exists yet, so the records of the failed allocation are on the
            // connection. Throwing here also means the destructor will not run.
            raiseFrom(SQL_HANDLE_DBC, dbc, dbc, "SQLAllocHandle", rc);
        }
    }
    // A copy would free the same handle twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement()
    {
        if (m_stmt != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }

    SQLHSTMT handle() const { return m_stmt; }

    // The records are copied into the exception before unwinding destroys the Statement and its
    // handle.
    [[noreturn]] void raise(const char* call, SQLRETURN rc) const
    {
        raiseFrom(SQL_HANDLE_STMT, m_stmt, m_dbc, call, rc);
    }

    // True when the first result is there to look at; false when the batch produced nothing
    // the driver can describe (SQL_NO_DATA: a searched update or delete that touched no row).
    bool run(const QString& sql)
    {
        std::vector<SQLWCHAR> text = toWide(sql);
        const SQLRETURN rc = SQLExecDirectW(m_stmt, text.data(), SQLINTEGER(sql.size()));
        if (rc == SQL_NO_DATA)
            return false;
        // SQL_SUCCESS_WITH_INFO passes as success, so warnings and printed messages are not
        // reported.
        if (!SQL_SUCCEEDED(rc))
            raise("SQLExecDirect", rc);
        return true;
    }

    // Steps to the next result of the batch; false when there is none. An error of a later
    // statement of the batch surfaces here.
    bool next()
    {
        // Moving on discards rows of the current result that have not been fetched.
        const SQLRETURN rc = SQLMoreResults(m_stmt);
        if (rc == SQL_NO_DATA)
            return false;
        if (!SQL_SUCCEEDED(rc))
            raise("SQLMoreResults", rc);
        return true;
    }

    // Walks through the rest of the batch for its errors alone. Without it, an insert followed by
    // a failing update could look like a success.
    void drain()
    {
        while (next()) {
        }
    }

    // Zero means the current result carries no rows to fetch, as after an insert or update;
    // query() uses this to skip such results.
    SQLSMALLINT columnCount() const
    {
        SQLSMALLINT count = 0;
        const SQLRETURN rc = SQLNumResultCols(m_stmt, &count);
        if (!SQL_SUCCEEDED(rc))
            raise("SQLNumResultCols", rc);
        return count;
    }

private:
    // Borrowed from OdbcConnection, which must keep it alive longer than the statement.
    SQLHDBC m_dbc;
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
};

struct Column {
    QString name;
    SQLSMALLINT type = SQL_UNKNOWN_TYPE;
};

// The index counts from 1, as ODBC does. The size, digits and nullable outputs are required by the
// call but not used.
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
    // A name of 255 units still fits beside its terminator; from 256 on, the buffer is enlarged
    // and the column described again.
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
    // The driver ends each character piece with a terminator that is not data. For wide text 8190
    // of the 8192 bytes are usable; binary data has no terminator and fills all 8192.
    const SQLLEN room = SQLLEN(sizeof buffer) - terminator;
    QByteArray bytes;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(st.handle(), index, cType, buffer, SQLLEN(sizeof buffer), &indicator);
        if (rc == SQL_NO_DATA)
            break;  // the previous piece was the last
        if (!SQL_SUCCEEDED(rc))
            st.raise("SQLGetData", rc);
        // An empty value has indicator 0 and comes back as an empty array, so NULL and empty stay
        // distinct.
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        // The indicator gives the bytes that were left before this call. Text of 10000 bytes first
        // reports 10000 and yields a full 8190, then reports 1810 and ends. SQL_NO_TOTAL means the
        // driver does not know the rest, so the piece counts as full.
        const bool whole = indicator != SQL_NO_TOTAL && indicator >= 0 && indicator <= room;
        const SQLLEN piece = whole ? indicator : room;
        bytes.append(buffer, qsizetype(piece));
        if (whole)
            break;
        // The last piece has already left the loop, so the limit is tested only while more data
        // may come.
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
    // Converting after all pieces are joined keeps surrogate pairs whole even where a piece
    // boundary falls between their halves.
    return fromWide(bytes->constData(), bytes->size() / qsizetype(sizeof(SQLWCHAR)));
}

// T must be the C type that cType names, since the driver writes straight into value and nothing
// here checks the match. One call is enough because such types have a fixed size.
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
    // Seconds up to 61 pass because ODBC allows leap seconds; the millisecond sum below then
    // carries them into the next minute.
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
    // The fraction is in nanoseconds and is rounded to the nearest millisecond: 3,333,333 gives 3,
    // and 999,600,000 gives 1000, which carries into the next second.
    const std::int64_t fractionMs = (std::int64_t(ts.fraction) + 500'000) / 1'000'000;
    return SqlValue::dateTime(DayTime::fromMilliseconds(dayStart + clock + fractionMs));
}

// A time-of-day column reads as that time on day 0, like a date-time holding only a time.
// Fetched as text: ODBC's own conversion of a time to a timestamp puts today's date on it.
SqlValue timeOfDayValue(const QString& text)
{
    const QString t = text.trimmed();
    // Gives -1 for a non-digit or a position past the end, so it can be used before the length of
    // the text is checked.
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
    // The length test has to come first, as it protects the reads of t[2] and t[5]. Text not
    // shaped like hh:mm:ss is passed on unchanged.
    if (t.size() < 8 || t[2] != u':' || t[5] != u':' || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return SqlValue::text(text);
    std::int64_t ms = (std::int64_t(h) * 3600 + m * 60 + s) * 1000;
    if (t.size() > 8) {
        if (t[8] != u'.')
            return SqlValue::text(text);
        std::int64_t fraction = 0;
        std::int64_t scale = 1;
        // Takes at most nine fraction digits, which keeps the products below well inside 64 bits;
        // further digits are ignored.
        for (qsizetype i = 9; i < t.size() && i < 18; ++i) {
            if (t[i] < u'0' || t[i] > u'9')
                return SqlValue::text(text);
            fraction = fraction * 10 + (t[i].unicode() - u'0');
            scale *= 10;
        }
        // Rounds to the nearest millisecond in whole numbers. For .9996 the fraction is 9996 and
        // the scale 10000, giving 20,002,000 / 20,000 = 1000, so 23:59:59.9996 becomes 86,400,000,
        // a full day.
        ms += (fraction * 1000 * 2 + scale) / (scale * 2);
    }
    return SqlValue::dateTime(DayTime::fromMilliseconds(ms));
}

// Two upper-case digits per byte with no prefix: the bytes 255 and 10 become FF0A.
QString hexText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

// The type comes from describe() and decides which C type the driver is asked to convert to. Each
// branch maps a database NULL to SqlValue::null().
SqlValue readValue(const Statement& st, SQLUSMALLINT index, SQLSMALLINT type)
{
    switch (type) {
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
    // A plain date is fetched as a timestamp too; ODBC sets its time part to zero.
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
    // A variant is returned as text whatever it holds, so a number inside one does not arrive as a
    // number.
    case kSsVariant:
    default:
        // Character, GUID, XML and whatever else the driver has: its own text for it.
        if (const auto v = readText(st, index))
            return SqlValue::text(*v);
        return SqlValue::null();
    }
}

// Expects the statement to stand on a result with columns and loads all its rows into memory.
// Later results of the batch are left for the caller.
ResultSet fetchAll(const Statement& st, SQLSMALLINT columnCount)
{
    ResultSet result;
    std::vector<SQLSMALLINT> types;
    types.reserve(size_t(columnCount));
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
        std::vector<SqlValue> row;
        row.reserve(types.size());
        // Reads the columns from left to right, once each, because many drivers let SQLGetData
        // move only forward within a row. The index shifts by one since ODBC counts from 1.
        for (size_t i = 0; i < types.size(); ++i)
            row.push_back(readValue(st, SQLUSMALLINT(i + 1), types[i]));
        result.rows.push_back(std::move(row));
    }
    return result;
}

}  // namespace

// Only stores the settings; nothing is contacted until open().
OdbcConnection::OdbcConnection(QString connectionString, int loginTimeoutSeconds)
    : m_connectionString(std::move(connectionString)), m_loginTimeoutSeconds(loginTimeoutSeconds)
{
}

OdbcConnection::~OdbcConnection()
{
    close();
}

// Does nothing when already open. The handles stay in locals until the login succeeds, so a failed
// attempt leaves the object closed and open() can be called again. ODBC failures here are reported
// as ConnectionLost, even a refused login.
void OdbcConnection::open()
{
    if (m_h)
        return;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    // The message is built before the handles are freed, because their records go with them.
    auto fail = [&env, &dbc](SQLSMALLINT handleType, SQLHANDLE handle, const char* call, SQLRETURN rc) {
        const Diagnostics d = readDiagnostics(handleType, handle);
        const QString message = messageOf(d, call, rc);
        freeHandles(env, dbc);
        throw Failure(message, FailureKind::ConnectionLost);
    };

    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    if (!SQL_SUCCEEDED(rc)) {
        env = SQL_NULL_HENV;
        fail(SQL_HANDLE_ENV, SQL_NULL_HANDLE, "SQLAllocHandle", rc);
    }
    // The version must be declared before the environment will give out a connection handle.
    rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(std::uintptr_t(SQL_OV_ODBC3)), 0);
    if (!SQL_SUCCEEDED(rc))
        fail(SQL_HANDLE_ENV, env, "SQLSetEnvAttr", rc);
    rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(rc)) {
        dbc = SQL_NULL_HDBC;
        fail(SQL_HANDLE_ENV, env, "SQLAllocHandle", rc);
    }
    // Without a login limit a host that takes the connection but never answers holds the
    // service for minutes.
    if (m_loginTimeoutSeconds > 0) {
        // The limit has to be set before connecting to affect the login. Zero or a negative
        // setting leaves the driver's default in place.
        setUInt(dbc, SQL_ATTR_LOGIN_TIMEOUT, SQLULEN(m_loginTimeoutSeconds), rc);
        if (!SQL_SUCCEEDED(rc))
            fail(SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr", rc);
    }

    std::vector<SQLWCHAR> text = toWide(m_connectionString);
    // SQL_DRIVER_NOPROMPT makes an incomplete connection string fail instead of opening a dialog.
    rc = SQLDriverConnectW(dbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc))
        fail(SQL_HANDLE_DBC, dbc, "SQLDriverConnect", rc);

    m_h = new Handles{env, dbc};
    m_inTransaction = false;
}

// Ignores the return codes, so the destructor can call it on a broken link. A second call does
// nothing.
void OdbcConnection::close()
{
    if (!m_h)
        return;
    if (m_inTransaction) {
        // SQLDisconnect refuses while a transaction is open, so the rollback has to come first.
        SQLEndTran(SQL_HANDLE_DBC, m_h->dbc, SQL_ROLLBACK);
        // Some drivers refuse to disconnect while manual commit mode is on.
        SQLRETURN ignored = SQL_SUCCESS;
        setUInt(m_h->dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, ignored);
    }
    m_inTransaction = false;
    SQLDisconnect(m_h->dbc);
    freeHandles(m_h->env, m_h->dbc);
    delete m_h;
    m_h = nullptr;
}

// Tells only that open() succeeded and close() has not run since; a link that dropped meanwhile
// still reads as open.
bool OdbcConnection::isOpen() const
{
    return m_h != nullptr;
}

// Rows and row counts are thrown away; only errors reach the caller.
void OdbcConnection::execute(const QString& sql)
{
    if (!m_h)
        raiseClosed();
    Statement st(m_h->dbc);
    st.run(sql);
    st.drain();
}

// Returns the first result that has columns, so an insert followed by a select yields the select's
// rows.
ResultSet OdbcConnection::query(const QString& sql)
{
    if (!m_h)
        raiseClosed();
    Statement st(m_h->dbc);
    bool more = st.run(sql);
    // A first statement that touched no row does not end the batch; a select may still follow it.
    if (!more)
        more = st.next();
    while (more) {
        if (const SQLSMALLINT columns = st.columnCount(); columns > 0) {
            ResultSet result = fetchAll(st, columns);
            // Runs the rest of the batch before returning. If a later statement fails, the
            // exception replaces the rows already read.
            st.drain();
            return result;
        }
        more = st.next();
    }
    // By now the batch has run to its end, so this exception does not mean that its changes were
    // undone.
    throw Failure(noResultSetMessage());
}

// Knows only transactions started by beginTransaction(), not ones opened by SQL text sent through
// execute().
bool OdbcConnection::inTransaction() const
{
    return m_h && m_inTransaction;
}

// ODBC has no begin call: with autocommit off, the next statement starts the transaction. Nesting
// is refused, and the flag is set only once the switch succeeded.
void OdbcConnection::beginTransaction()
{
    if (!m_h)
        raiseClosed();
    if (m_inTransaction)
        throw Failure(QStringLiteral("A transaction is already open on this connection"));
    SQLRETURN rc = SQL_SUCCESS;
    setUInt(m_h->dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, rc);
    if (!SQL_SUCCEEDED(rc))
        raiseFrom(SQL_HANDLE_DBC, m_h->dbc, m_h->dbc, "SQLSetConnectAttr", rc);
    m_inTransaction = true;
}

void OdbcConnection::commit()
{
    if (!m_h)
        raiseClosed();
    if (!m_inTransaction)
        throw Failure(QStringLiteral("No transaction is open on this connection"));
    // A failed commit leaves the transaction open, so the caller can still roll it back.
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, m_h->dbc, SQL_COMMIT);
    if (!SQL_SUCCEEDED(rc))
        raiseFrom(SQL_HANDLE_DBC, m_h->dbc, m_h->dbc, "SQLEndTran", rc);
    // The work is committed from here on, so an exception from restoring autocommit does not mean
    // the commit failed.
    m_inTransaction = false;
    setUInt(m_h->dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, rc);
    if (!SQL_SUCCEEDED(rc))
        raiseFrom(SQL_HANDLE_DBC, m_h->dbc, m_h->dbc, "SQLSetConnectAttr", rc);
}

void OdbcConnection::rollback()
{
    if (!m_h)
        raiseClosed();
    if (!m_inTransaction)
        throw Failure(QStringLiteral("No transaction is open on this connection"));
    // Whether or not the server heard it, nothing of the transaction is committed afterwards:
    // the connection goes back to committing each statement either way.
    const SQLRETURN ended = SQLEndTran(SQL_HANDLE_DBC, m_h->dbc, SQL_ROLLBACK);
    // Read now, because switching autocommit below would discard the records of the failed
    // rollback.
    const Diagnostics endDiagnostics =
        SQL_SUCCEEDED(ended) ? Diagnostics{} : readDiagnostics(SQL_HANDLE_DBC, m_h->dbc);
    m_inTransaction = false;
    SQLRETURN rc = SQL_SUCCESS;
    setUInt(m_h->dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, rc);
    // The rollback's own error is reported ahead of one from restoring autocommit.
    if (!SQL_SUCCEEDED(ended))
        throw Failure(messageOf(endDiagnostics, "SQLEndTran", ended), kindOf(endDiagnostics, m_h->dbc));
    if (!SQL_SUCCEEDED(rc))
        raiseFrom(SQL_HANDLE_DBC, m_h->dbc, m_h->dbc, "SQLSetConnectAttr", rc);
}

}  // namespace bathsrv
