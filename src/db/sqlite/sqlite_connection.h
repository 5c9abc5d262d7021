#pragma once

#include "db/sqlite/column_name_cache.h"
#include "db/sql_connection.h"
#include "shared/failure.h"

#include <chrono>

struct sqlite3;
struct sqlite3_stmt;

namespace bathsrv {

// What a SQLite result code (extended or primary) means for the caller: the file out of reach
// or no database (I/O error, cannot open, not a database, moved away since it was opened) is a
// lost connection; a lock or an interrupted statement is Busy; everything else is General.
FailureKind sqliteFailureKind(int resultCode);

// The embedded database: a SQLite file. Takes the system's T-SQL texts and runs them in
// SQLite's dialect (see tsql_to_sqlite.h). Registers newid() and SCOPE_IDENTITY() on the handle.
// Opening puts the file in write-ahead-log mode with full sync: readers never block the writer,
// and a committed transaction survives a power cut.
class SqliteConnection final : public SqlConnection {
public:
    // `busyTimeoutMs`: how long a statement waits for another connection's lock.
    // `statementTimeoutMs` > 0: a batch still running after that long is interrupted (Busy).
    SqliteConnection(QString filePath, bool createIfMissing, int busyTimeoutMs = 4000, int statementTimeoutMs = 0);
    ~SqliteConnection() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void execute(const QString& sql) override;
    ResultSet query(const QString& sql) override;
    bool inTransaction() const override;
    void beginTransaction() override;
    void commit() override;
    void rollback() override;

    const QString& filePath() const { return m_path; }
    sqlite3* handle() const { return m_db; }

private:
    friend class StatementDeadline;
    static int progress(void* self);
    void raiseIfMoved();
    void checkFileBefore(sqlite3_stmt* stmt);
    void runBatch(const QString& sql, ResultSet* result, bool* found);

    QString m_path;
    bool m_create;
    int m_busyTimeoutMs;
    int m_statementTimeoutMs;
    sqlite3* m_db = nullptr;
    bool m_deadlineArmed = false;
    std::chrono::steady_clock::time_point m_deadline;
    ColumnNameCache m_columnNames;
    bool m_movedSeen = false;
    long long m_changesAtBegin = 0;
    std::chrono::steady_clock::time_point m_nextReadCheck;
};

}  // namespace bathsrv
