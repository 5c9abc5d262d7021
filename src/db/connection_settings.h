#pragma once

#include <QString>

namespace bathsrv {

enum class DatabaseDriver {
    SqlServer,  // through ODBC
    Sqlite,     // the embedded database file
    Unknown,    // system.ini names a driver this program does not have
};

// The service connection's values, read afresh from system.ini at every connect attempt.
struct ConnectionSettings {
    QString serverName;
    QString databaseName;
    QString userName;
    QString password;
    DatabaseDriver driver = DatabaseDriver::SqlServer;
    QString driverText;  // the driver key as written, for messages about an unknown driver
    QString odbcDriver;  // ODBC driver name for SQL Server; empty means the platform default
};

}  // namespace bathsrv
