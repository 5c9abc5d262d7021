#pragma once

#include "db/connection_settings.h"

#include <QString>

namespace bathsrv {

// An ODBC attribute value as ODBC's rules want it: bare when it is plain, otherwise in
// braces with every "}" doubled (values holding ";", "{", "}", "=" or outer blanks).
QString odbcQuote(const QString& value);

// The ODBC connection string of the service connection to SQL Server: the server name as
// written in system.ini (host, host\instance or host,port), SQL Server authentication. For
// FreeTDS a host,port name is given as Server= and Port=.
QString buildSqlServerConnectionString(const ConnectionSettings& settings, int loginTimeoutSeconds);

// The ODBC driver used when system.ini names none.
QString defaultOdbcDriver();

}  // namespace bathsrv
