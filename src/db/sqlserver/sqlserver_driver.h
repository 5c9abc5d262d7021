#pragma once

#include "db/sqlserver/odbc_driver_list.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace bathsrv {

// What a connection string must say for one ODBC driver of SQL Server.
struct SqlServerDriver {
    QString name;                    // as DRIVER= gets it
    bool freeTds = false;            // FreeTDS: the port in Port=, no default port, its own keywords
    bool encryptsByDefault = false;  // ODBC Driver 18 and later: encrypted, the certificate checked, unless told

    bool operator==(const SqlServerDriver&) const = default;
};

// A driver described by its name and, where the driver manager tells, its library: a driver
// registered under one of Microsoft's names that is FreeTDS's library is FreeTDS all the same.
SqlServerDriver describeSqlServerDriver(const QString& name, const QString& library = {});

// The SQL Server drivers among `installed`, best first: "ODBC Driver <n> for SQL Server" (the
// newest first), "SQL Server Native Client <n>" (the newest first), "SQL Native Client", FreeTDS,
// and the "SQL Server" driver every Windows has last, its types and protocol being SQL Server
// 2000's. Drivers of other databases are left out; equals keep the driver manager's order.
QList<InstalledOdbcDriver> rankSqlServerDrivers(const QList<InstalledOdbcDriver>& installed);

struct SqlServerDriverChoice {
    SqlServerDriver driver;
    bool named = false;           // system.ini's odbcdriver named it
    QStringList installedDrivers;  // the SQL Server drivers installed, best first

    // The service-log line that says which driver connects and why.
    QString describe() const;
};

// The driver of the SQL Server connection: the one `configured` (odbcdriver) names, matched
// against the installed ones without regard to letter case (or an absolute path to an existing
// driver library), else the best one installed. Raises a Failure that lists the installed SQL
// Server drivers when the named one is not installed, or when none is.
SqlServerDriverChoice chooseSqlServerDriver(const QString& configured, const OdbcDriverList& drivers);

}  // namespace bathsrv
