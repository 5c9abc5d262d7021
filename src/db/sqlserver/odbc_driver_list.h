#pragma once

#include <QList>
#include <QString>

namespace bathsrv {

// One driver as ODBC's driver manager lists it.
struct InstalledOdbcDriver {
    QString name;     // what DRIVER= takes
    QString library;  // the driver's library (its "Driver" attribute) when the manager tells; else empty

    bool operator==(const InstalledOdbcDriver&) const = default;
};

// The ODBC drivers installed on this machine.
class OdbcDriverList {
public:
    virtual ~OdbcDriverList() = default;
    // In the driver manager's order; empty when there are none or the list cannot be read.
    virtual QList<InstalledOdbcDriver> installed() const = 0;
};

// The driver manager's own list (SQLDrivers): unixODBC's odbcinst.ini on Linux (ODBCSYSINI
// names another folder for it), the registry's on Windows. Read afresh at every call, so a
// driver installed while the service runs is found at its next connect.
class SystemOdbcDriverList final : public OdbcDriverList {
public:
    QList<InstalledOdbcDriver> installed() const override;
};

// A stateless SystemOdbcDriverList for the callers that take no other.
const OdbcDriverList& systemOdbcDrivers();

}  // namespace bathsrv
