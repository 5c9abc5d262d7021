#pragma once

#include "db/sql_connection.h"

namespace bathsrv {

// SQL Server through ODBC's C API (unixODBC with FreeTDS on Linux, the system driver manager
// on Windows), with wide-character calls so Chinese literals reach the server intact.
// Failures carry the driver's message and the kind their SQLSTATEs and native numbers mean
// (odbc_failure_kind.h).
class OdbcConnection final : public SqlConnection {
public:
    // `statementTimeoutSeconds` > 0: set on every statement; the driver cancels a batch still
    // running after that long. `lockTimeoutMs` > 0: the session's lock wait limit on the server,
    // set right after connecting (keep it below the statement time-out).
    OdbcConnection(QString connectionString, int loginTimeoutSeconds, int statementTimeoutSeconds = 0,
                   int lockTimeoutMs = 0);
    ~OdbcConnection() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void execute(const QString& sql) override;
    ResultSet query(const QString& sql) override;
    bool inTransaction() const override;
    void beginTransaction() override;
    void commit() override;
    void rollback() override;

private:
    struct Handles;
    void limitLockWaits();

    QString m_connectionString;
    int m_loginTimeoutSeconds;
    int m_statementTimeoutSeconds;
    int m_lockTimeoutMs;
    Handles* m_h = nullptr;
    bool m_inTransaction = false;
};

}  // namespace bathsrv
