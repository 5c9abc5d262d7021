#include "db/sqlite_connection.h"

#include "db/connection_failure.h"
#include "db/tsql_to_sqlite.h"
#include "shared/failure.h"

#include <QByteArray>
#include <QUuid>

#include <sqlite3.h>

#include <memory>

namespace bathsrv {

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Codes after which the file itself is out of reach or unusable: the service treats them like
// a dropped server link and connects afresh.
bool meansConnectionLost(int code)
{
    switch (code & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void raise(sqlite3* db, int code)
{
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    throw Failure(message, meansConnectionLost(code) ? FailureKind::ConnectionLost : FailureKind::General);
}

[[noreturn]] void raiseClosed()
{
    throw Failure(failure_text::disconnected(), FailureKind::ConnectionLost);
}

// SQL Server hands out uniqueidentifier text through ODBC as 36 upper-case characters without
// braces; the callers add the braces themselves, so this gives the same form.
void newIdFunction(sqlite3_context* context, int, sqlite3_value**)
{
    const QByteArray text = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// The rowid of the connection's last insert stands in for SQL Server's identity of the scope:
// the schema has no triggers, so the two cannot differ.
void scopeIdentityFunction(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_int64(context, sqlite3_last_insert_rowid(sqlite3_context_db_handle(context)));
}

SqlValue columnValue(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return SqlValue::integer(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return SqlValue::floating(sqlite3_column_double(stmt, column));
    case SQLITE_NULL: return SqlValue::null();
    case SQLITE_BLOB: {
        const void* bytes = sqlite3_column_blob(stmt, column);
        const int size = sqlite3_column_bytes(stmt, column);
        if (!bytes || size <= 0)
            return SqlValue::text({});
        return SqlValue::text(QString::fromUtf8(static_cast<const char*>(bytes), size));
    }
    case SQLITE_TEXT:
    default: {
        const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        return SqlValue::text(chars ? QString::fromUtf8(chars, size) : QString());
    }
    }
}

}  // namespace

SqliteConnection::SqliteConnection(QString filePath, bool createIfMissing, int busyTimeoutMs)
    : m_path(std::move(filePath)), m_create(createIfMissing), m_busyTimeoutMs(busyTimeoutMs)
{
}

SqliteConnection::~SqliteConnection()
{
    close();
}

void SqliteConnection::open()
{
    if (m_db)
        return;
    int flags = SQLITE_OPEN_READWRITE;
    if (m_create)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    const QByteArray path = m_path.toUtf8();
    int rc = sqlite3_open_v2(path.constData(), &db, flags, nullptr);
    auto fail = [&db](int code) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_close_v2(db);
        throw Failure(message, meansConnectionLost(code) ? FailureKind::ConnectionLost : FailureKind::General);
    };
    if (rc != SQLITE_OK)
        fail(rc);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, m_busyTimeoutMs);
    rc = sqlite3_create_function_v2(db, "newid", 0, SQLITE_UTF8, nullptr, newIdFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "SCOPE_IDENTITY", 0, SQLITE_UTF8, nullptr, scopeIdentityFunction,
                                        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    // SQLite reads the file lazily; reading the schema now makes a file that is no database
    // fail the connect instead of the first billing statement.
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, "select count(*) from sqlite_master", -1, &raw, nullptr);
    StatementPtr probe(raw);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(probe.get());
    if (rc != SQLITE_ROW) {
        probe.reset();
        fail(rc);
    }
    m_db = db;
}

void SqliteConnection::close()
{
    if (!m_db)
        return;
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SqliteConnection::isOpen() const
{
    return m_db != nullptr;
}

namespace {

// Runs every statement of the batch in order. With `result` set, the first statement that
// yields columns fills it (rows and all) and `*found` turns true; later statements still run.
void runBatch(sqlite3* db, const QString& sql, ResultSet* result, bool* found)
{
    const QByteArray text = toSqliteDialect(sql).toUtf8();
    const char* next = text.constData();
    const char* const end = text.constData() + text.size();
    while (next < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int prepared = sqlite3_prepare_v2(db, next, int(end - next), &raw, &tail);
        StatementPtr stmt(raw);
        if (prepared != SQLITE_OK)
            raise(db, prepared);
        if (!tail || tail <= next)
            break;
        next = tail;
        if (!stmt)
            continue;  // only blanks or comments were left
        const int columns = sqlite3_column_count(stmt.get());
        const bool collect = result && !*found && columns > 0;
        if (collect) {
            *found = true;
            result->columns.clear();
            result->rows.clear();
            for (int c = 0; c < columns; ++c)
                result->columns << QString::fromUtf8(sqlite3_column_name(stmt.get(), c));
        }
        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                raise(db, rc);
            if (collect) {
                std::vector<SqlValue> row;
                row.reserve(size_t(columns));
                for (int c = 0; c < columns; ++c)
                    row.push_back(columnValue(stmt.get(), c));
                result->rows.push_back(std::move(row));
            }
        }
    }
}

void runPlain(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    StatementPtr stmt(raw);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        raise(db, rc);
}

}  // namespace

void SqliteConnection::execute(const QString& sql)
{
    if (!m_db)
        raiseClosed();
    runBatch(m_db, sql, nullptr, nullptr);
}

ResultSet SqliteConnection::query(const QString& sql)
{
    if (!m_db)
        raiseClosed();
    ResultSet result;
    bool found = false;
    runBatch(m_db, sql, &result, &found);
    if (!found)
        throw Failure(noResultSetMessage());
    return result;
}

bool SqliteConnection::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

void SqliteConnection::beginTransaction()
{
    if (!m_db)
        raiseClosed();
    // Taking the write lock up front keeps a later statement of the transaction from failing
    // with "database is locked" halfway through.
    runPlain(m_db, "BEGIN IMMEDIATE");
}

void SqliteConnection::commit()
{
    if (!m_db)
        raiseClosed();
    runPlain(m_db, "COMMIT");
}

void SqliteConnection::rollback()
{
    if (!m_db)
        raiseClosed();
    runPlain(m_db, "ROLLBACK");
}

}  // namespace bathsrv
