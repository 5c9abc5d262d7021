#include "db/sqlserver/odbc_driver_list.h"

#include "db/sqlserver/odbc_text.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <vector>

namespace bathsrv {

namespace {

// The attributes come as "key=value" texts, each ended by a NUL, the whole list by a second one.
QString libraryOf(const SQLWCHAR* attributes, qsizetype units)
{
    qsizetype start = 0;
    while (start < units) {
        qsizetype end = start;
        while (end < units && attributes[end] != 0)
            ++end;
        if (end == start)
            break;
        const QString pair = odbc::fromWide(attributes + start, end - start);
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0 && pair.left(eq).trimmed().compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0)
            return pair.mid(eq + 1).trimmed();
        start = end + 1;
    }
    return {};
}

}  // namespace

QList<InstalledOdbcDriver> SystemOdbcDriverList::installed() const
{
    QList<InstalledOdbcDriver> drivers;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return drivers;
    if (SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                    reinterpret_cast<SQLPOINTER>(std::uintptr_t(SQL_OV_ODBC3)), 0))) {
        std::vector<SQLWCHAR> name(512, 0);
        std::vector<SQLWCHAR> attributes(8192, 0);
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        // A bound on the loop whatever a driver manager does; no machine has this many drivers.
        for (int i = 0; i < 1000; ++i) {
            SQLSMALLINT nameUnits = 0;
            SQLSMALLINT attributeUnits = 0;
            const SQLRETURN rc = SQLDriversW(env, direction, name.data(), SQLSMALLINT(name.size()), &nameUnits,
                                             attributes.data(), SQLSMALLINT(attributes.size()), &attributeUnits);
            if (!SQL_SUCCEEDED(rc))
                break;
            direction = SQL_FETCH_NEXT;
            const qsizetype nameLength = odbc::unitsWithin(nameUnits, name.size());
            // A truncated list loses its last terminators: read only what the buffer holds.
            const qsizetype attributeLength = odbc::unitsWithin(attributeUnits, attributes.size());
            InstalledOdbcDriver driver{odbc::fromWide(name.data(), nameLength),
                                       libraryOf(attributes.data(), attributeLength)};
            if (!driver.name.isEmpty())
                drivers.append(driver);
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return drivers;
}

const OdbcDriverList& systemOdbcDrivers()
{
    static const SystemOdbcDriverList list;
    return list;
}

}  // namespace bathsrv
