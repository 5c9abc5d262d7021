#include "db/sqlite/sqlite_connection.h"

#include "db/sqlite/column_name_cache.h"
#include "db/connection_failure.h"
#include "db/sqlite/tsql_to_sqlite.h"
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

[[noreturn]] void raise(sqlite3* db, int code)
{
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    throw Failure(message, sqliteFailureKind(code));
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

// Keeps the value as SQLite holds it; text (and a blob, read as UTF-8 text) is copied as bytes
// and decoded only if somebody reads it.
void appendColumn(ResultSet& result, sqlite3_stmt* stmt, int column)
{
    const char* bytes = nullptr;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: result.appendInteger(sqlite3_column_int64(stmt, column)); return;
    case SQLITE_FLOAT: result.appendFloat(sqlite3_column_double(stmt, column)); return;
    case SQLITE_NULL: result.appendNull(); return;
    case SQLITE_BLOB: bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column)); break;
    case SQLITE_TEXT:
    default: bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)); break;
    }
    const int size = sqlite3_column_bytes(stmt, column);
    result.appendUtf8(bytes ? bytes : "", bytes && size > 0 ? std::size_t(size) : 0);
}

// Runs a pragma, whatever it answers; SQLITE_OK or the failing code.
int runPragma(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    StatementPtr stmt(raw);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt.get());
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

FailureKind sqliteFailureKind(int resultCode)
{
    if (resultCode == SQLITE_READONLY_DBMOVED)
        return FailureKind::ConnectionLost;
    switch (resultCode & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
        return FailureKind::ConnectionLost;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_INTERRUPT:
        return FailureKind::Busy;
    default:
        return FailureKind::General;
    }
}

// Arms the connection's statement deadline for one batch.
class StatementDeadline final {
public:
    explicit StatementDeadline(SqliteConnection& c) : m_c(c)
    {
        if (m_c.m_statementTimeoutMs <= 0)
            return;
        m_c.m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_c.m_statementTimeoutMs);
        m_c.m_deadlineArmed = true;
    }
    StatementDeadline(const StatementDeadline&) = delete;
    StatementDeadline& operator=(const StatementDeadline&) = delete;
    ~StatementDeadline() { m_c.m_deadlineArmed = false; }

private:
    SqliteConnection& m_c;
};

SqliteConnection::SqliteConnection(QString filePath, bool createIfMissing, int busyTimeoutMs, int statementTimeoutMs)
    : m_path(std::move(filePath)), m_create(createIfMissing), m_busyTimeoutMs(busyTimeoutMs),
      m_statementTimeoutMs(statementTimeoutMs)
{
}

int SqliteConnection::progress(void* self)
{
    const auto* c = static_cast<const SqliteConnection*>(self);
    return c->m_deadlineArmed && std::chrono::steady_clock::now() >= c->m_deadline ? 1 : 0;
}

void SqliteConnection::raiseIfMoved()
{
    // A file renamed or replaced under an open connection goes on working on the old inode,
    // without any error in write-ahead-log mode: charges written there would vanish with it.
    int moved = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved) {
        m_movedSeen = true;
        throw Failure(QStringLiteral("The database file %1 was moved or replaced after it was opened").arg(m_path),
                      sqliteFailureKind(SQLITE_READONLY_DBMOVED));
    }
    m_movedSeen = false;
}

void SqliteConnection::checkFileBefore(sqlite3_stmt* stmt)
{
    // Looking costs a stat() of the file, as much as a tenth of a short statement. Nothing is
    // kept before a commit, which always looks, and a write outside a transaction always looks
    // too; a read can at worst see the old file, so reads look a few times a second, and every
    // time once the file was found moved, until it is back.
    if (!sqlite3_get_autocommit(m_db))
        return;
    if (sqlite3_stmt_readonly(stmt) && !m_movedSeen) {
        const auto now = std::chrono::steady_clock::now();
        if (now < m_nextReadCheck)
            return;
        m_nextReadCheck = now + std::chrono::milliseconds(250);
    }
    raiseIfMoved();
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
        throw Failure(message, sqliteFailureKind(code));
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
    probe.reset();
    // Write-ahead log: a front-desk reader holding a transaction open never blocks the service's
    // writes, nor they its reads. The mode stays with the file. While another connection holds
    // the file, the switch waits for the next open.
    rc = runPragma(db, "PRAGMA journal_mode=WAL");
    if (rc != SQLITE_OK && sqliteFailureKind(rc) != FailureKind::Busy)
        fail(rc);
    // In that mode NORMAL could lose the last commits at a power cut; FULL syncs every commit,
    // so a charge once committed stays.
    rc = runPragma(db, "PRAGMA synchronous=FULL");
    if (rc != SQLITE_OK)
        fail(rc);
    sqlite3_progress_handler(db, 1000, &SqliteConnection::progress, this);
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

// Runs every statement of the batch in order. With `result` set, the first statement that
// yields columns fills it (rows and all) and `*found` turns true; later statements still run.
void SqliteConnection::runBatch(const QString& sql, ResultSet* result, bool* found)
{
    sqlite3* const db = m_db;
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
        checkFileBefore(stmt.get());
        const int columns = sqlite3_column_count(stmt.get());
        const bool collect = result && !*found && columns > 0;
        if (collect) {
            *found = true;
            *result = ResultSet();
            result->columns = m_columnNames.namesOf(stmt.get());
        }
        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                raise(db, rc);
            if (collect) {
                for (int c = 0; c < columns; ++c)
                    appendColumn(*result, stmt.get(), c);
            }
        }
    }
}

namespace {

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
    StatementDeadline deadline(*this);
    runBatch(sql, nullptr, nullptr);
}

ResultSet SqliteConnection::query(const QString& sql)
{
    if (!m_db)
        raiseClosed();
    StatementDeadline deadline(*this);
    ResultSet result;
    bool found = false;
    runBatch(sql, &result, &found);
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
    m_changesAtBegin = sqlite3_total_changes64(m_db);
}

void SqliteConnection::commit()
{
    if (!m_db)
        raiseClosed();
    // A transaction that changed no row has nothing to lose in a moved file.
    if (sqlite3_total_changes64(m_db) != m_changesAtBegin)
        raiseIfMoved();
    runPlain(m_db, "COMMIT");
}

void SqliteConnection::rollback()
{
    if (!m_db)
        raiseClosed();
    // An interrupted statement, a full disk or an I/O error can end the transaction inside
    // SQLite already; nothing is left to roll back then.
    if (sqlite3_get_autocommit(m_db))
        return;
    runPlain(m_db, "ROLLBACK");
}

}  // namespace bathsrv
