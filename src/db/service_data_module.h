#pragma once

#include "db/connection_factory.h"
#include "db/connection_settings.h"
#include "db/query.h"
#include "db/sql_connection.h"
#include "shared/app_directory.h"

#include <functional>
#include <memory>

namespace bathsrv {

class ErrorBox;
class OdbcDriverList;

// The service's database module: its one connection and the standing queries on it.
class TDMMain final {
public:
    using ConnectionFactory = std::function<std::unique_ptr<SqlConnection>(const ConnectionSettings&)>;
    using DriverLog = std::function<void(const QString& line)>;

    // `factory` empty: real connections (SQL Server through ODBC, or the SQLite file).
    // `drivers` null: the ODBC drivers the driver manager lists; else it must outlive the module.
    TDMMain(AppDirectory appDir, ErrorBox& errorBox, ConnectionFactory factory = {},
            const OdbcDriverList* drivers = nullptr);
    TDMMain(const TDMMain&) = delete;
    TDMMain& operator=(const TDMMain&) = delete;
    ~TDMMain();

    // Reads system.ini afresh and (re)opens the service connection. Returns false, after
    // showing "系统配置文件丢失或已破坏！", when system.ini is missing: the connection is then
    // left as it was. Raises "连接SQL服务器失败!" (kind ConnectionLost) whatever makes the
    // open fail; the driver's own words are kept in lastConnectError() for diagnostics only.
    bool ConnectDatabase();

    // Where the connect attempts say which SQL Server driver they use, or why none can be had
    // (a named driver that is not installed, with the installed ones): a line each time it
    // differs from the one before, so a service retrying every 10 s says it once.
    void setDriverLog(DriverLog log) { m_driverLog = std::move(log); }

    // Makes `connection`, already open, the module's connection without reading system.ini:
    // for a scratch database of its own, such as the bill preview's.
    void adoptConnection(std::unique_ptr<SqlConnection> connection);

    // The service connection, or nullptr before the first connect attempt.
    SqlConnection* adoConnection() const { return m_connection.get(); }
    // Counts the connections this module has made or adopted: whatever belongs to one session
    // (the billing lease on SQL Server) is known to be gone when the count has moved on.
    quint64 connectionGeneration() const { return m_generation; }
    const ConnectionSettings& connectionSettings() const { return m_settings; }
    const QString& lastConnectError() const { return m_lastConnectError; }
    const AppDirectory& appDirectory() const { return m_appDir; }
    QString settingsPath() const;

    Query ado_Fee;
    Query ado_public;

private:
    void noteDriver(const QString& line);

    AppDirectory m_appDir;
    const OdbcDriverList& m_drivers;
    DriverLog m_driverLog;
    QString m_lastDriverNote;
    ErrorBox& m_errorBox;
    ConnectionFactory m_factory;
    ConnectionSettings m_settings;
    std::unique_ptr<SqlConnection> m_connection;
    quint64 m_generation = 0;
    QString m_lastConnectError;
};

}  // namespace bathsrv
