#pragma once

#include "db/connection_settings.h"
#include "db/sqlserver/sqlserver_driver.h"

#include <QString>

namespace bathsrv {

class OdbcDriverList;

// An ODBC attribute value as ODBC's rules want it: bare when it is plain, otherwise in
// braces with every "}" doubled (values holding ";", "{", "}", "=" or outer blanks).
QString odbcQuote(const QString& value);

// The ODBC connection string of a connection to SQL Server through `driver`: the server name
// as written in system.ini, SQL Server authentication. A name without a port is the default
// instance on port 1433 and host\instance a named instance, as SQL Server's own drivers read
// them; FreeTDS, which has no default port, is given Port=1433 for the first, Port=<port> for
// host,port, and asks the SQL Server Browser (UDP 1434) for the second. Raises a Failure for an
// unknown encrypt value.
QString buildSqlServerConnectionString(const ConnectionSettings& settings, const SqlServerDriver& driver);

// The driver chosen from `drivers` for the settings (chooseSqlServerDriver) and the connection
// string for it. Raises a Failure when the driver or the encryption cannot be had.
struct SqlServerConnectionPlan {
    SqlServerDriverChoice choice;
    QString connectionString;
};
SqlServerConnectionPlan planSqlServerConnection(const ConnectionSettings& settings, const OdbcDriverList& drivers);

}  // namespace bathsrv
