#pragma once

#include <QString>

namespace bathsrv {

enum class DatabaseDriver {
    SqlServer,  // through ODBC
    Sqlite,     // the embedded database file
    Unknown,    // system.ini names a driver this program does not have
};

// Encryption of the SQL Server connection (system.ini's encrypt).
enum class SqlServerEncryption {
    // As the drivers up to ODBC Driver 17 connect: encrypted only when the server requires it,
    // and then its certificate, often one the server made itself, taken as it is.
    AsOlderDrivers,
    // Always encrypted, the server's certificate checked.
    Required,
    Unknown,  // a value this program does not know, for the message that says so
};

// The service connection's values, read afresh from system.ini at every connect attempt.
struct ConnectionSettings {
    QString serverName;
    QString databaseName;
    QString userName;
    QString password;
    DatabaseDriver driver = DatabaseDriver::SqlServer;
    QString driverText;  // the driver key as written, for messages about an unknown driver
    QString odbcDriver;  // ODBC driver name for SQL Server; empty: the best one installed
    SqlServerEncryption encryption = SqlServerEncryption::AsOlderDrivers;
    QString encryptionText;  // the encrypt key as written, for the message about an unknown value
};

}  // namespace bathsrv
