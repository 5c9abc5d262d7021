/*
 * Decides which ODBC driver a SQL Server connection goes through and which of its traits the
 * connection string must allow for. A driver's name and library are turned into a family and a
 * version, and that pair orders the installed drivers and drops those of other databases. A
 * configured name is looked up among everything installed, then tried as a library path; with none
 * configured, the top of the ranking is taken. Either way the pick goes through the same
 * description step, so its FreeTDS and encryption flags are worked out alike. When nothing fits, a
 * Failure is raised.
 */
#include "db/sqlserver/sqlserver_driver.h"

#include "shared/failure.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QVersionNumber>

#include <algorithm>

namespace bathsrv {

namespace {

// Microsoft's driver families, the newest kind first; within one, a higher version is newer.
enum class Family { OdbcDriver = 5, NativeClient = 4, SqlNativeClient = 3, FreeTds = 2, SqlServer = 1, Other = 0 };

struct Rank {
    Family family = Family::Other;
    QVersionNumber version;
};

bool looksLikeFreeTds(const QString& text)
{
    // Also a driver named by its library's path (libtdsodbc.so).
    return text.contains(QLatin1String("freetds"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive);
}

// Both patterns are anchored, so a name with extra words around it fails them and falls through to
// the later tests. "ODBC Driver 17 for SQL Server" yields OdbcDriver with version 17; a name that
// no test knows, without a FreeTDS library, yields Other.
Rank rankOf(const QString& name, const QString& library)
{
    static const QRegularExpression odbcDriver(QStringLiteral(R"(^ODBC Driver (\d+(?:\.\d+)?) for SQL Server$)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression nativeClient(QStringLiteral(R"(^SQL Server Native Client (\d+(?:\.\d+)?)$)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = name.trimmed();
    if (const auto m = odbcDriver.match(trimmed); m.hasMatch())
        return {Family::OdbcDriver, QVersionNumber::fromString(m.captured(1))};
    if (const auto m = nativeClient.match(trimmed); m.hasMatch())
        return {Family::NativeClient, QVersionNumber::fromString(m.captured(1))};
    if (trimmed.compare(QLatin1String("SQL Native Client"), Qt::CaseInsensitive) == 0)
        return {Family::SqlNativeClient, {}};
    // Microsoft's names rank as the drivers they name, whatever library a machine put behind them.
    if (trimmed.compare(QLatin1String("SQL Server"), Qt::CaseInsensitive) == 0)
        return {Family::SqlServer, {}};
    if (looksLikeFreeTds(trimmed) || looksLikeFreeTds(library))
        return {Family::FreeTds, {}};
    return {};
}

// True only when a goes strictly before b and false for equals, as std::stable_sort needs. Family
// decides first, so Native Client 11 loses to ODBC Driver 13; versions compare as numbers, which
// puts 17 before 9.
bool better(const Rank& a, const Rank& b)
{
    if (a.family != b.family)
        return int(a.family) > int(b.family);
    return QVersionNumber::compare(a.version, b.version) > 0;
}

QString quotedList(const QStringList& names)
{
    if (names.isEmpty())
        return QStringLiteral("none");
    QStringList quoted;
    for (const QString& name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return quoted.join(QLatin1String(", "));
}

QStringList namesOf(const QList<InstalledOdbcDriver>& drivers)
{
    QStringList names;
    for (const InstalledOdbcDriver& d : drivers)
        names << d.name;
    return names;
}

}  // namespace

SqlServerDriver describeSqlServerDriver(const QString& name, const QString& library)
{
    SqlServerDriver driver;
    driver.name = name.trimmed();
    // The library counts even under a Microsoft name: "ODBC Driver 18 for SQL Server" backed by
    // libtdsodbc.so ranks as OdbcDriver 18, yet gets freeTds true and encryptsByDefault false.
    driver.freeTds = looksLikeFreeTds(driver.name) || looksLikeFreeTds(library);
    const Rank rank = rankOf(name, library);
    driver.encryptsByDefault = !driver.freeTds && rank.family == Family::OdbcDriver
                            && rank.version.majorVersion() >= 18;
    return driver;
}

QList<InstalledOdbcDriver> rankSqlServerDrivers(const QList<InstalledOdbcDriver>& installed)
{
    QList<std::pair<Rank, InstalledOdbcDriver>> ranked;
    for (const InstalledOdbcDriver& driver : installed) {
        const Rank rank = rankOf(driver.name, driver.library);
        if (rank.family != Family::Other)
            ranked.append({rank, driver});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return better(a.first, b.first); });
    QList<InstalledOdbcDriver> result;
    for (const auto& entry : ranked)
        result.append(entry.second);
    return result;
}

QString SqlServerDriverChoice::describe() const
{
    if (named)
        return QStringLiteral("SQL Server 驱动: %1 (system.ini 的 odbcdriver 指定)").arg(driver.name);
    // Both values go into one arg call, so a percent sign and digit inside a driver name are not
    // taken for another placeholder.
    return QStringLiteral("SQL Server 驱动: %1 (未设 odbcdriver, 选用本机最新的; 本机的 SQL Server 驱动: %2)")
        .arg(driver.name, installedDrivers.join(QLatin1String(", ")));
}

SqlServerDriverChoice chooseSqlServerDriver(const QString& configured, const OdbcDriverList& drivers)
{
    const QList<InstalledOdbcDriver> installed = drivers.installed();
    const QList<InstalledOdbcDriver> ranked = rankSqlServerDrivers(installed);

    SqlServerDriverChoice choice;
    // Filled before the choice is made, since the failure for a missing named driver quotes it
    // too.
    choice.installedDrivers = namesOf(ranked);
    const QString wanted = configured.trimmed();
    if (!wanted.isEmpty()) {
        choice.named = true;
        // Searches the full list, not the ranked one, so a named driver of an unrecognised family
        // is accepted as well.
        const auto found = std::find_if(installed.begin(), installed.end(), [&wanted](const InstalledOdbcDriver& d) {
            return d.name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
        });
        if (found != installed.end()) {
            choice.driver = describeSqlServerDriver(found->name, found->library);
            return choice;
        }
        // unixODBC also loads a driver named by its library's path.
        if (QFileInfo(wanted).isAbsolute() && QFileInfo(wanted).isFile()) {
            // The path serves as both name and library. An absolute path cannot match the
            // Microsoft name patterns, so encryptsByDefault stays false, and freeTds depends on
            // the path's text.
            choice.driver = describeSqlServerDriver(wanted, wanted);
            return choice;
        }
        throw Failure(QStringLiteral("The ODBC driver \"%1\" named by odbcdriver in system.ini is not installed. "
                                     "SQL Server drivers installed: %2")
                          .arg(wanted, quotedList(choice.installedDrivers)),
                      FailureKind::ConnectionLost);
    }
    if (ranked.isEmpty()) {
        // Lists every installed driver, whatever its database, because the ranked list is empty
        // here.
        throw Failure(QStringLiteral("No SQL Server ODBC driver is installed (ODBC lists: %1). Install one "
                                     "(Microsoft's ODBC Driver for SQL Server; on Linux FreeTDS, package tdsodbc) "
                                     "or name an installed one in odbcdriver in system.ini")
                          .arg(quotedList(namesOf(installed))),
                      FailureKind::ConnectionLost);
    }
    choice.driver = describeSqlServerDriver(ranked.first().name, ranked.first().library);
    return choice;
}

}  // namespace bathsrv
