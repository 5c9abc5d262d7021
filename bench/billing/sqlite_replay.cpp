/*
 * Replays recorded billing SQL against an SQLite file and fingerprints the resulting tables.
 * adaptForSqlite() translates the commands beforehand, so translation stays out of the time
 * replay() measures. replay() feeds each text to runBatch(), which adds its counts to the shared
 * ReplayResult, while billingStateDigest() reads two tables back in a fixed order. Both open the
 * file through Handle, which closes it on every return path.
 */
#include "sqlite_replay.h"

#include "db/sqlite/tsql_to_sqlite.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QUuid>

#include <sqlite3.h>

namespace bathsrv::bench {

namespace {

void newIdFunction(sqlite3_context* context, int, sqlite3_value**)
{
    const QByteArray text = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because text is destroyed on
    // return.
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

void scopeIdentityFunction(sqlite3_context* context, int, sqlite3_value**)
{
    // Reads the rowid of the connection's latest insert, so the value is 0 until this connection
    // has inserted a row.
    sqlite3_result_int64(context, sqlite3_last_insert_rowid(sqlite3_context_db_handle(context)));
}

class Handle final {
public:
    explicit Handle(const QString& file)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error rather than a new, empty database.
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            // The message belongs to the connection, so it is copied before the close; a null m_db
            // afterwards tells callers that opening failed.
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            return;
        }
        sqlite3_create_function_v2(m_db, "newid", 0, SQLITE_UTF8, nullptr, newIdFunction, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(m_db, "SCOPE_IDENTITY", 0, SQLITE_UTF8, nullptr, scopeIdentityFunction, nullptr,
                                   nullptr, nullptr);
    }
    ~Handle() { sqlite3_close_v2(m_db); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    sqlite3* db() const { return m_db; }
    const QString& error() const { return m_error; }

private:
    sqlite3* m_db = nullptr;
    QString m_error;
};

// Every statement of the batch, in order; the first failure ends the batch as it does in the
// connection.
bool runBatch(sqlite3* db, const QByteArray& text, ReplayResult& result)
{
    const char* next = text.constData();
    const char* const end = next + text.size();
    while (next < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, next, int(end - next), &stmt, &tail) != SQLITE_OK)
            return false;
        if (!tail || tail <= next) {
            sqlite3_finalize(stmt);
            break;
        }
        next = tail;
        // Whitespace or a comment after the last semicolon compiles to no statement, so it is
        // skipped and not counted.
        if (!stmt)
            continue;
        ++result.preparedStatements;
        int rc;
        // An insert followed by select SCOPE_IDENTITY() passes here twice and adds two prepared
        // statements but one stepped row.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            ++result.rowsStepped;
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            return false;
    }
    return true;
}

}  // namespace

std::vector<ReplayCommand> adaptForSqlite(const std::vector<RecordedCommand>& recorded)
{
    std::vector<ReplayCommand> out;
    out.reserve(recorded.size());
    for (const RecordedCommand& c : recorded) {
        switch (c.kind) {
        case RecordedCommand::Kind::Statement: out.push_back({c.kind, toSqliteDialect(c.sql).toUtf8()}); break;
        case RecordedCommand::Kind::Begin: out.push_back({c.kind, QByteArrayLiteral("BEGIN IMMEDIATE")}); break;
        case RecordedCommand::Kind::Commit: out.push_back({c.kind, QByteArrayLiteral("COMMIT")}); break;
        case RecordedCommand::Kind::Rollback: out.push_back({c.kind, QByteArrayLiteral("ROLLBACK")}); break;
        }
    }
    return out;
}

ReplayResult replay(const QString& databaseFile, const std::vector<ReplayCommand>& commands)
{
    ReplayResult result;
    Handle handle(databaseFile);
    if (!handle.db()) {
        result.errors = 1;
        result.firstError = handle.error();
        return result;
    }
    QElapsedTimer timer;
    timer.start();
    for (const ReplayCommand& c : commands) {
        ++result.batches;
        if (!runBatch(handle.db(), c.sql, result)) {
            // A failed batch does not stop the replay; only the first message is kept, read before
            // the next batch can replace it.
            if (result.errors++ == 0)
                result.firstError = QString::fromUtf8(sqlite3_errmsg(handle.db()));
        }
    }
    result.nanoseconds = timer.nsecsElapsed();
    return result;
}

QByteArray billingStateDigest(const QString& databaseFile)
{
    Handle handle(databaseFile);
    if (!handle.db())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const char* sql : {"select * from cm_zd_jfb order by LSID", "select * from cm_zd_mxb order by LSID"}) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(handle.db(), sql, -1, &stmt, nullptr) != SQLITE_OK)
            return {};
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                // NULL gets its own marker so that it hashes differently from empty text. The
                // separators keep column borders visible: "ab", "c" and "a", "bc" give different
                // digests.
                hash.addData(QByteArrayView(text ? text : "\x01NULL"));
                hash.addData(QByteArrayView("\x1f"));
            }
            hash.addData(QByteArrayView("\x1e"));
        }
        sqlite3_finalize(stmt);
    }
    // Two empty tables still give 40 hex digits, so an empty result means the file could not be
    // opened or a query could not be prepared.
    return hash.result().toHex();
}

}  // namespace bathsrv::bench
