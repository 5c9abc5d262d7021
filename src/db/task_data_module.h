#pragma once

#include "db/connection_settings.h"
#include "db/sql_connection.h"

#include <QString>

#include <memory>

namespace bathsrv {

class Tconfig;

// The task editor's data module: the connection settings read once at start-up, whether a
// connection could be opened then, and a row-existence check on a fresh connection. It never
// keeps a connection open and none of its operations raises: failures go to the task log.
class Tdmdata final {
public:
    // Connection and command time-out of the editor's connections, in seconds.
    static constexpr int kTimeoutSeconds = 10;

    // Stores the reference only; `config` must outlive this object.
    explicit Tdmdata(Tconfig& config);

    // LoadSettings, then ConnectOk := TestConnection. A failure is logged as
    // "数据模块初始化失败！" + message; ConnectOk then stays false. Never raises.
    void DataModuleCreate();
    // Copies the first four settings of system.ini into Server, Database, User, Password
    // (and reads the driver keys). Raises a Failure when the settings cannot be read.
    void LoadSettings();
    // Re-reads the settings, rebuilds ConnectionText and opens and closes one connection.
    // False after logging "连接数据库失败！" + message. Never raises.
    bool TestConnection();
    // True when the SELECT returns at least one row, run on a connection opened for this call
    // alone. False when it returns none, or after logging "获取数据失败！" + message when it
    // fails. Never raises.
    bool RecordExists(const QString& sql);

    // A new, closed connection to the editor's database, built from the values read at
    // creation (what ConnectionText describes), through the same SQL Server driver as the
    // service's connection. Raises a Failure for an unknown driver, and when no SQL Server driver
    // can be had.
    std::unique_ptr<SqlConnection> NewConnection() const;

    QString Server, Database, User, Password;
    bool ConnectOk = false;
    // The connection string of the editor's SQL Server connection, every value quoted by the
    // ODBC rules. It holds the password: show it to nobody and log none of it. For the
    // embedded database, a description naming the database file.
    QString ConnectionText;

private:
    ConnectionSettings currentSettings() const;
    QString buildConnectionText() const;

    Tconfig& m_config;
    DatabaseDriver m_driver = DatabaseDriver::SqlServer;
    QString m_driverText;
    QString m_odbcDriver;
    SqlServerEncryption m_encryption = SqlServerEncryption::AsOlderDrivers;
    QString m_encryptionText;
};

}  // namespace bathsrv
