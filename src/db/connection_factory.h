#pragma once

#include "db/connection_settings.h"
#include "db/sql_connection.h"
#include "shared/app_directory.h"

#include <memory>

namespace bathsrv {

class OdbcDriverList;

enum class OpenMode {
    Existing,         // the service: a missing SQLite file is a failed connect
    CreateIfMissing,  // init-db: a missing SQLite file is created
};

// Seconds a SQL Server login may take before the attempt fails.
inline constexpr int kServiceLoginTimeoutSeconds = 4;

// How long a connection waits, for each thing it waits on.
struct ConnectionTimeouts {
    int loginSeconds = kServiceLoginTimeoutSeconds;  // opening a SQL Server connection
    int statementSeconds = 0;                          // a batch running longer is cancelled; 0: no limit
    int sqliteBusyMs = kServiceLoginTimeoutSeconds * 1000;  // waiting for another connection's lock on the file
    int serverLockMs = 0;  // SQL Server's lock wait (SET LOCK_TIMEOUT), below the statement limit; 0: not set
};

// The service connection: SQL Server's default command time-out of 30 s; lock waits end after
// 4 s on either database, long before that, with the connection still usable.
inline constexpr ConnectionTimeouts kServiceTimeouts{kServiceLoginTimeoutSeconds, 30, 4000, 4000};
// The task editor's connection: 10 s to log in and 10 s per command.
inline constexpr ConnectionTimeouts kEditorTimeouts{10, 10, 10'000, 5000};

// A closed connection for the settings. SQLite paths are relative to the application
// directory unless absolute; SQL Server goes through the ODBC driver chosen from `drivers`
// (planSqlServerConnection). Raises for an unknown driver, and when no SQL Server driver can be
// had (the Failure names the installed ones).
std::unique_ptr<SqlConnection> createConnection(const ConnectionSettings& settings, const AppDirectory& appDir,
                                                OpenMode mode, const ConnectionTimeouts& timeouts,
                                                const OdbcDriverList& drivers);
// The same with the drivers the driver manager lists.
std::unique_ptr<SqlConnection> createConnection(const ConnectionSettings& settings, const AppDirectory& appDir,
                                                OpenMode mode, const ConnectionTimeouts& timeouts);
// The same without a statement limit: the login time-out, and as long on the SQLite file's lock.
std::unique_ptr<SqlConnection> createConnection(const ConnectionSettings& settings, const AppDirectory& appDir,
                                                OpenMode mode, int loginTimeoutSeconds = kServiceLoginTimeoutSeconds);

}  // namespace bathsrv
