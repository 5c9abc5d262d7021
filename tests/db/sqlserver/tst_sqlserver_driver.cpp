// Which ODBC driver reaches SQL Server: the ranking of the installed ones, the choice from
// system.ini's odbcdriver, the line that names it, and the service data module saying it (or
// why none can be had) once rather than at every attempt. The driver lists here are given by
// the test; the driver manager's own list is tst_sqlserver_drivers_installed's.
#include "db/sqlserver/odbc_driver_list.h"
#include "db/service_data_module.h"
#include "db/sqlserver/sqlserver_driver.h"
#include "shared/error_box.h"
#include "shared/failure.h"
#include "support/temp_app_dir.h"

#include <QTemporaryDir>
#include <QTest>

using namespace bathsrv;
using bathsrv::test::TempAppDir;

namespace {

// A driver list as a test writes it: "name" or "name|library".
class GivenDrivers final : public OdbcDriverList {
public:
    // An entry without a bar leaves the library empty: "SQL Server" becomes {"SQL Server", ""},
    // while "FreeTDS|libtdsodbc.so" becomes {"FreeTDS", "libtdsodbc.so"}. The entries' order is
    // kept, since the ranking falls back on it between equals.
    explicit GivenDrivers(const QStringList& entries)
    {
        for (const QString& entry : entries) {
            const QStringList parts = entry.split(QLatin1Char('|'));
            // split() returns at least one part, so at(0) holds even for an empty entry; value(1)
            // gives an empty string where at(1) would assert.
            m_drivers.append({parts.at(0), parts.value(1)});
        }
    }
    QList<InstalledOdbcDriver> installed() const override { return m_drivers; }

private:
    QList<InstalledOdbcDriver> m_drivers;
};

// Collects the texts instead of showing them, so a test can check that nothing was put before the
// user; the second argument is dropped.
class SilentErrorBox final : public ErrorBox {
public:
    void show(const QString& text, const QString& = {}) override { shown << text; }
    QStringList shown;
};

// Reduces a list to its names, in order, so that a ranking can be compared with a plain
// QStringList.
QStringList namesOf(const QList<InstalledOdbcDriver>& drivers)
{
    QStringList names;
    for (const InstalledOdbcDriver& d : drivers)
        names << d.name;
    return names;
}

// The text is the same whatever the cause; the cause itself is read from lastConnectError().
const QString kConnectFailed = QStringLiteral("连接SQL服务器失败!");

// ConnectDatabase, which must fail with the fixed text.
bool connectFails(TDMMain& dm)
{
    // Both a connect that succeeds and a Failure with another text give false, so the caller's
    // QVERIFY catches either. An exception of another type is not caught here.
    try {
        dm.ConnectDatabase();
    } catch (const Failure& failure) {
        return failure.message() == kConnectFailed;
    }
    return false;
}

// Split at the commas by its users, so no name in it may contain one: "(*.mdb, *.accdb)", as the
// ranking's first row spells it, would come apart into two drivers.
const QString kPcDrivers = QStringLiteral("SQL Server,SQL Server Native Client 11.0,Microsoft Access Driver (*.mdb)");

}  // namespace

// Qt Test runs each slot once per row of the _data slot that shares its name, and the slots
// without one just once.
class TestSqlServerDriver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ranking_data()
    {
        // The column names and types must agree with the QFETCH lines of ranking(), which look
        // them up by name at run time.
        QTest::addColumn<QStringList>("installed");  // in the driver manager's order
        QTest::addColumn<QStringList>("ranked");     // the SQL Server drivers, best first

        QTest::newRow("a PC beside SQL Server 2012 Express")
            << QStringList{QStringLiteral("SQL Server"), QStringLiteral("SQL Server Native Client 11.0"),
                           QStringLiteral("Microsoft Access Driver (*.mdb, *.accdb)")}
            << QStringList{QStringLiteral("SQL Server Native Client 11.0"), QStringLiteral("SQL Server")};
        // The family counts before the version: ODBC Driver 11 stands above Native Client 11.0.
        // Within a family the number decides, fraction included, so 13.1 precedes 13. The
        // installed order is mixed so that merely keeping or reversing it cannot pass.
        QTest::newRow("every generation of Microsoft's")
            << QStringList{QStringLiteral("SQL Server"), QStringLiteral("SQL Native Client"),
                           QStringLiteral("SQL Server Native Client 10.0"), QStringLiteral("ODBC Driver 11 for SQL Server"),
                           QStringLiteral("ODBC Driver 13 for SQL Server"), QStringLiteral("ODBC Driver 13.1 for SQL Server"),
                           QStringLiteral("ODBC Driver 17 for SQL Server"), QStringLiteral("SQL Server Native Client 11.0"),
                           QStringLiteral("ODBC Driver 18 for SQL Server")}
            << QStringList{QStringLiteral("ODBC Driver 18 for SQL Server"), QStringLiteral("ODBC Driver 17 for SQL Server"),
                           QStringLiteral("ODBC Driver 13.1 for SQL Server"), QStringLiteral("ODBC Driver 13 for SQL Server"),
                           QStringLiteral("ODBC Driver 11 for SQL Server"), QStringLiteral("SQL Server Native Client 11.0"),
                           QStringLiteral("SQL Server Native Client 10.0"), QStringLiteral("SQL Native Client"),
                           QStringLiteral("SQL Server")};
        // 19 is listed after 18 and must still come first, so the number in the name has to be
        // compared; a fixed table ending at 18 would not do.
        QTest::newRow("a later driver than this program knows") << QStringList{QStringLiteral("ODBC Driver 18 for SQL Server"),
                                                                              QStringLiteral("ODBC Driver 19 for SQL Server")}
            << QStringList{QStringLiteral("ODBC Driver 19 for SQL Server"), QStringLiteral("ODBC Driver 18 for SQL Server")};
        QTest::newRow("Debian") << QStringList{QStringLiteral("FreeTDS|libtdsodbc.so"), QStringLiteral("PostgreSQL Unicode")}
                                << QStringList{QStringLiteral("FreeTDS")};
        // A numbered Microsoft driver outranks FreeTDS even when listed after it. The library
        // after the bar takes no part in the names compared.
        QTest::newRow("Microsoft's driver installed on Linux beside FreeTDS")
            << QStringList{QStringLiteral("FreeTDS|libtdsodbc.so"),
                           QStringLiteral("ODBC Driver 17 for SQL Server|/opt/microsoft/msodbcsql17/lib64/libmsodbcsql-17.10.so.6.1")}
            << QStringList{QStringLiteral("ODBC Driver 17 for SQL Server"), QStringLiteral("FreeTDS")};
        // FreeTDS ranks between Microsoft's versioned drivers and the plain "SQL Server" one, here
        // against the listed order.
        QTest::newRow("FreeTDS before the SQL Server driver")
            << QStringList{QStringLiteral("SQL Server"), QStringLiteral("FreeTDS")}
            << QStringList{QStringLiteral("FreeTDS"), QStringLiteral("SQL Server")};
        // The name "TDS" says nothing by itself; the file name at the end of the library path
        // makes it FreeTDS. "Other" has a library too, but another one, and drops out.
        QTest::newRow("FreeTDS known by its library")
            << QStringList{QStringLiteral("TDS|/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"), QStringLiteral("SQL Server"),
                           QStringLiteral("Other|/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so")}
            << QStringList{QStringLiteral("TDS"), QStringLiteral("SQL Server")};
        // Letter case is ignored in matching, but the result keeps the spelling of the list.
        QTest::newRow("names in another letter case")
            << QStringList{QStringLiteral("sql server"), QStringLiteral("odbc driver 17 for sql server")}
            << QStringList{QStringLiteral("odbc driver 17 for sql server"), QStringLiteral("sql server")};
        // Microsoft's names must match as a whole: a suffix, as in "SQL Server Legacy", or a
        // prefix, as in "My SQL Server", rules a driver out.
        QTest::newRow("names that only look alike")
            << QStringList{QStringLiteral("ODBC Driver 17 for SQL Server (old)"), QStringLiteral("SQL Server Legacy"),
                           QStringLiteral("My SQL Server"), QStringLiteral("SQL Server")}
            << QStringList{QStringLiteral("SQL Server")};
        // "FreeTDS 1.3" is accepted as FreeTDS and gets no advantage from its number. The two tie,
        // so the sort must be stable: "SQL Server", listed between them, moves last and they stay
        // in their order.
        QTest::newRow("equals keep the driver manager's order")
            << QStringList{QStringLiteral("FreeTDS"), QStringLiteral("SQL Server"), QStringLiteral("FreeTDS 1.3")}
            << QStringList{QStringLiteral("FreeTDS"), QStringLiteral("FreeTDS 1.3"), QStringLiteral("SQL Server")};
        // "MySQL" contains "SQL" and still does not count.
        QTest::newRow("no SQL Server driver")
            << QStringList{QStringLiteral("PostgreSQL Unicode"), QStringLiteral("MySQL ODBC 8.0 Unicode Driver")}
            << QStringList{};
        QTest::newRow("nothing installed") << QStringList{} << QStringList{};
    }
    void ranking()
    {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, ranked);
        QCOMPARE(namesOf(rankSqlServerDrivers(GivenDrivers(installed).installed())), ranked);
    }

    void choice_data()
    {
        QTest::addColumn<QString>("configured");  // odbcdriver
        QTest::addColumn<QStringList>("installed");
        // When this is empty a Failure is expected, and the two flags of the row are not looked
        // at.
        QTest::addColumn<QString>("chosen");  // empty: none can be had
        QTest::addColumn<bool>("freeTds");
        QTest::addColumn<bool>("encryptsByDefault");
        QTest::addColumn<QString>("said");  // the line naming the driver, or the failure's message

        const QStringList pc = kPcDrivers.split(QLatin1Char(','));
        // The line lists the SQL Server drivers in ranked order, not the installed order, and
        // leaves the Access driver out.
        QTest::newRow("a PC: the newest") << QString() << pc << QStringLiteral("SQL Server Native Client 11.0") << false
            << false
            << QStringLiteral("SQL Server 驱动: SQL Server Native Client 11.0 (未设 odbcdriver, 选用本机最新的; "
                              "本机的 SQL Server 驱动: SQL Server Native Client 11.0, SQL Server)");
        // A blank odbcdriver counts as unset, so the newest is taken. This is the one row that
        // expects encryptsByDefault to be true.
        QTest::newRow("a PC with Driver 18") << QStringLiteral(" ")
            << QStringList{QStringLiteral("SQL Server"), QStringLiteral("ODBC Driver 18 for SQL Server")}
            << QStringLiteral("ODBC Driver 18 for SQL Server") << false << true
            << QStringLiteral("SQL Server 驱动: ODBC Driver 18 for SQL Server (未设 odbcdriver, 选用本机最新的; "
                              "本机的 SQL Server 驱动: ODBC Driver 18 for SQL Server, SQL Server)");
        QTest::newRow("Debian") << QString() << QStringList{QStringLiteral("FreeTDS|libtdsodbc.so")}
            << QStringLiteral("FreeTDS") << true << false
            << QStringLiteral("SQL Server 驱动: FreeTDS (未设 odbcdriver, 选用本机最新的; 本机的 SQL Server 驱动: FreeTDS)");
        // A name in odbcdriver beats the ranking: "SQL Server" is taken although Native Client
        // 11.0 ranks higher. The line then gives the setting as the reason and lists no other
        // drivers.
        QTest::newRow("named, installed") << QStringLiteral("SQL Server") << pc << QStringLiteral("SQL Server") << false
            << false << QStringLiteral("SQL Server 驱动: SQL Server (system.ini 的 odbcdriver 指定)");
        // Spaces around the setting are trimmed and case is ignored; the name that comes back is
        // the installed spelling, "FreeTDS", not the configured one.
        QTest::newRow("named in another letter case")
            << QStringLiteral(" freetds ") << QStringList{QStringLiteral("FreeTDS|libtdsodbc.so")} << QStringLiteral("FreeTDS")
            << true << false << QStringLiteral("SQL Server 驱动: FreeTDS (system.ini 的 odbcdriver 指定)");
        // The library outweighs the name: with libtdsodbc.so behind it, "ODBC Driver 18 for SQL
        // Server" is FreeTDS and does not encrypt by default, unlike the same name without a
        // library in the row "a PC with Driver 18".
        QTest::newRow("named, FreeTDS under Microsoft's name")
            << QStringLiteral("ODBC Driver 18 for SQL Server")
            << QStringList{QStringLiteral("ODBC Driver 18 for SQL Server|libtdsodbc.so")}
            << QStringLiteral("ODBC Driver 18 for SQL Server") << true << false
            << QStringLiteral("SQL Server 驱动: ODBC Driver 18 for SQL Server (system.ini 的 odbcdriver 指定)");
        // A configured driver need only be installed; it is not held to the names the ranking
        // knows.
        QTest::newRow("named, another database's driver") << QStringLiteral("PostgreSQL Unicode")
            << QStringList{QStringLiteral("PostgreSQL Unicode")} << QStringLiteral("PostgreSQL Unicode") << false << false
            << QStringLiteral("SQL Server 驱动: PostgreSQL Unicode (system.ini 的 odbcdriver 指定)");
        // There is no falling back to the best installed driver when the named one is absent: the
        // choice fails, and the message offers the SQL Server drivers in ranked order.
        QTest::newRow("named, not installed") << QStringLiteral("ODBC Driver 17 for SQL Server") << pc << QString()
            << false << false
            << QStringLiteral("The ODBC driver \"ODBC Driver 17 for SQL Server\" named by odbcdriver in system.ini is "
                              "not installed. SQL Server drivers installed: \"SQL Server Native Client 11.0\", "
                              "\"SQL Server\"");
        QTest::newRow("named, no SQL Server driver installed") << QStringLiteral("FreeTDS")
            << QStringList{QStringLiteral("PostgreSQL Unicode")} << QString() << false << false
            << QStringLiteral("The ODBC driver \"FreeTDS\" named by odbcdriver in system.ini is not installed. "
                              "SQL Server drivers installed: none");
        // A path counts only if the file exists. That an installed driver has a library of the
        // same file name does not help.
        QTest::newRow("named by a library that does not exist") << QStringLiteral("/nowhere/libtdsodbc.so")
            << QStringList{QStringLiteral("FreeTDS|libtdsodbc.so")} << QString() << false << false
            << QStringLiteral("The ODBC driver \"/nowhere/libtdsodbc.so\" named by odbcdriver in system.ini is not "
                              "installed. SQL Server drivers installed: \"FreeTDS\"");
        // With nothing to rank, the message lists everything ODBC has, other databases' drivers
        // included, so the reader sees what was passed over.
        QTest::newRow("none installed") << QString() << QStringList{QStringLiteral("PostgreSQL Unicode")} << QString()
            << false << false
            << QStringLiteral("No SQL Server ODBC driver is installed (ODBC lists: \"PostgreSQL Unicode\"). Install one "
                              "(Microsoft's ODBC Driver for SQL Server; on Linux FreeTDS, package tdsodbc) or name an "
                              "installed one in odbcdriver in system.ini");
        QTest::newRow("no driver at all") << QString() << QStringList{} << QString() << false << false
            << QStringLiteral("No SQL Server ODBC driver is installed (ODBC lists: none). Install one (Microsoft's ODBC "
                              "Driver for SQL Server; on Linux FreeTDS, package tdsodbc) or name an installed one in "
                              "odbcdriver in system.ini");
    }
    void choice()
    {
        QFETCH(QString, configured);
        QFETCH(QStringList, installed);
        QFETCH(QString, chosen);
        QFETCH(bool, freeTds);
        QFETCH(bool, encryptsByDefault);
        QFETCH(QString, said);
        const GivenDrivers drivers(installed);
        // Each branch first checks that it was the expected one: a choice where none was due fails
        // with the driver's name, and a Failure where a driver was due fails with its message.
        try {
            const SqlServerDriverChoice choice = chooseSqlServerDriver(configured, drivers);
            QVERIFY2(!chosen.isEmpty(), qPrintable(choice.driver.name));
            QCOMPARE(choice.driver.name, chosen);
            QCOMPARE(choice.driver.freeTds, freeTds);
            QCOMPARE(choice.driver.encryptsByDefault, encryptsByDefault);
            // Expected value worked out from the setting: " " trims to nothing and gives false, "
            // freetds " gives true.
            QCOMPARE(choice.named, !configured.trimmed().isEmpty());
            QCOMPARE(choice.describe(), said);
        } catch (const Failure& failure) {
            QVERIFY2(chosen.isEmpty(), qPrintable(failure.message()));
            QCOMPARE(failure.message(), said);
        }
    }

    // unixODBC also loads a driver named by the path of its library.
    void namedByAnExistingLibrary()
    {
        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("libtdsodbc.so"));
        QFile file(library);
        // Creating the file is enough: it stays empty, so the choice can rest on its existence but
        // not on loading it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The driver list is empty, so the path alone must yield the driver. Its name is then the
        // whole path, and the file name marks it as FreeTDS.
        const SqlServerDriverChoice choice = chooseSqlServerDriver(library, GivenDrivers({}));
        QCOMPARE(choice.driver.name, library);
        QVERIFY(choice.driver.freeTds);
        QVERIFY(choice.named);
    }

    // The service retries every 10 s: the driver it uses, or why it has none, is said once, and
    // again only when it changes.
    void serviceSaysItsDriverOnce()
    {
        TempAppDir dir;
        const GivenDrivers drivers(kPcDrivers.split(QLatin1Char(',')));
        SilentErrorBox box;
        // The drivers and the box are declared before dm and so outlive it. The one dm serves the
        // whole test, because what it has already said is the state being tested.
        TDMMain dm(dir.appDirectory(), box, {}, &drivers);
        QStringList said;
        dm.setDriverLog([&said](const QString& line) { said << line; });
        const QString chosen = QStringLiteral("SQL Server 驱动: SQL Server Native Client 11.0 (未设 odbcdriver, 选用本机最新的; "
                                              "本机的 SQL Server 驱动: SQL Server Native Client 11.0, SQL Server)");
        const QString missing = QStringLiteral("The ODBC driver \"ODBC Driver 17 for SQL Server\" named by odbcdriver in "
                                               "system.ini is not installed. SQL Server drivers installed: "
                                               "\"SQL Server Native Client 11.0\", \"SQL Server\"");

        // The chosen driver is no driver of this machine's ODBC: the driver manager refuses it.
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\nservername=127.0.0.1,1\r\n");
        // Three attempts, one line: the choice is made each time but said at the first.
        for (int attempt = 0; attempt < 3; ++attempt)
            QVERIFY(connectFails(dm));
        QCOMPARE(said, QStringList{chosen});
        // The log line and the connect error are kept apart: the driver was found and named, and
        // the error tells why connecting with it failed.
        QVERIFY(!dm.lastConnectError().isEmpty());
        QVERIFY(dm.lastConnectError() != chosen);

        // The file is rewritten under the living dm, whose next attempt must take up the new
        // settings without being told.
        dir.write(QStringLiteral("system.ini"),
                  "[SETTING]\r\nservername=127.0.0.1,1\r\nodbcdriver=ODBC Driver 17 for SQL Server\r\n");
        for (int attempt = 0; attempt < 3; ++attempt) {
            QVERIFY(connectFails(dm));
            QCOMPARE(dm.lastConnectError(), missing);  // the commands print it at every attempt
        }
        QCOMPARE(said, (QStringList{chosen, missing}));

        // A refused encrypt value is said through the same log, in place of the driver line:
        // chosen does not appear between missing and badEncrypt, though a driver is available
        // again.
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\nservername=127.0.0.1,1\r\nencrypt=strict\r\n");
        QVERIFY(connectFails(dm));
        QVERIFY(connectFails(dm));
        const QString badEncrypt = QStringLiteral("encrypt in system.ini is \"strict\": use no (encrypted when the server "
                                                  "requires it) or yes (always encrypted, the server's certificate "
                                                  "checked)");
        QCOMPARE(said, (QStringList{chosen, missing, badEncrypt}));
        QCOMPARE(dm.lastConnectError(), badEncrypt);

        // The chosen line comes a second time because it differs from the last one said,
        // badEncrypt. Remembering every line ever said would suppress it here.
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\nservername=127.0.0.1,1\r\n");
        QVERIFY(connectFails(dm));
        QCOMPARE(said, (QStringList{chosen, missing, badEncrypt, chosen}));

        // The embedded database has no ODBC driver to name.
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=sqlite\r\ndatabase=absent.db\r\n");
        // Fails with the same fixed text as the SQL Server attempts, but adds nothing to the four
        // lines already said.
        QVERIFY(connectFails(dm));
        QCOMPARE(said.size(), 4);
        // Covers all the attempts above: none of the failures may open a box.
        QVERIFY(box.shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSqlServerDriver)
#include "tst_sqlserver_driver.moc"
