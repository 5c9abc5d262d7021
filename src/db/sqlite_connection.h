#pragma once

#include "db/sql_connection.h"

struct sqlite3;

namespace bathsrv {

// The embedded database: a SQLite file. Takes the system's T-SQL texts and runs them in
// SQLite's dialect (see tsql_to_sqlite.h). Registers newid() and SCOPE_IDENTITY() on the handle.
class SqliteConnection final : public SqlConnection {
public:
    SqliteConnection(QString filePath, bool createIfMissing, int busyTimeoutMs = 4000);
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
    QString m_path;
    bool m_create;
    int m_busyTimeoutMs;
    sqlite3* m_db = nullptr;
};

}  // namespace bathsrv
