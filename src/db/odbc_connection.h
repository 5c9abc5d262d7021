#pragma once

#include "db/sql_connection.h"

namespace bathsrv {

// SQL Server through ODBC's C API (unixODBC with FreeTDS on Linux, the system driver manager
// on Windows), with wide-character calls so Chinese literals reach the server intact.
// Failures carry the driver's message; SQLSTATE class 08 (and a dead link) marks them
// ConnectionLost.
class OdbcConnection final : public SqlConnection {
public:
    OdbcConnection(QString connectionString, int loginTimeoutSeconds);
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
    QString m_connectionString;
    int m_loginTimeoutSeconds;
    Handles* m_h = nullptr;
    bool m_inTransaction = false;
};

}  // namespace bathsrv
