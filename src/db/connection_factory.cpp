/*
 * Turns connection settings into a SQL Server or SQLite connection object. The shorter overloads
 * fill in time-outs and the ODBC driver list and pass on to the last one, which alone chooses by
 * driver.
 */
#include "db/connection_factory.h"

#include "db/sqlserver/odbc_connection.h"
#include "db/sqlserver/odbc_driver_list.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/sqlserver/sqlserver_connection_string.h"
#include "shared/failure.h"

namespace bathsrv {

std::unique_ptr<SqlConnection> createConnection(const ConnectionSettings& settings, const AppDirectory& appDir,
                                                OpenMode mode, int loginTimeoutSeconds)
{
    ConnectionTimeouts timeouts;
    // The statement limit and the server lock wait keep their default of 0. A login time-out of 4
    // gives 4 seconds and 4000 ms for SQLite.
    timeouts.loginSeconds = loginTimeoutSeconds;
    timeouts.sqliteBusyMs = loginTimeoutSeconds * 1000;
    return createConnection(settings, appDir, mode, timeouts);
}

std::unique_ptr<SqlConnection> createConnection(const ConnectionSettings& settings, const AppDirectory& appDir,
                                                OpenMode mode, const ConnectionTimeouts& timeouts)
{
    return createConnection(settings, appDir, mode, timeouts, systemOdbcDrivers());
}

std::unique_ptr<SqlConnection> createConnection(const ConnectionSettings& settings, const AppDirectory& appDir,
                                                OpenMode mode, const ConnectionTimeouts& timeouts,
                                                const OdbcDriverList& drivers)
{
    switch (settings.driver) {
    case DatabaseDriver::SqlServer:
        return std::make_unique<OdbcConnection>(planSqlServerConnection(settings, drivers).connectionString,
                                                timeouts.loginSeconds, timeouts.statementSeconds,
                                                timeouts.serverLockMs);
    case DatabaseDriver::Sqlite:
        // A blank name is refused before it can be resolved against the application directory.
        if (settings.databaseName.trimmed().isEmpty())
            throw Failure(QStringLiteral("system.ini names no database file for the sqlite driver"));
        // This constructor takes milliseconds, so a statement limit of 30 becomes 30000 and 0
        // stays 0. The login and server lock values play no part here.
        return std::make_unique<SqliteConnection>(appDir.file(settings.databaseName.trimmed()),
                                                  mode == OpenMode::CreateIfMissing, timeouts.sqliteBusyMs,
                                                  timeouts.statementSeconds * 1000);
    // Leaves the switch for the throw below, which quotes the driver as written in the settings.
    case DatabaseDriver::Unknown:
        break;
    }
    throw Failure(QStringLiteral("Unknown database driver '%1' in system.ini (use sqlserver or sqlite)")
                      .arg(settings.driverText));
}

}  // namespace bathsrv
