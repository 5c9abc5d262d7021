// The SQL Server driver found in the driver manager's own list, with drivers this test registers
// in an odbcinst.ini of its own (ODBCSYSINI): FreeTDS's library under Windows' driver names, as a
// PC lists them. Through it, with FreeTDS, a server named without a port reaches port 1433 on
// loopback and host\instance asks the SQL Server Browser on UDP 1434; the service, its log, the
// task editor and bathsrv's commands all take and name the same driver. No SQL Server runs here:
// the sockets only see what FreeTDS sends, and every connect ends refused.
#include "db/sqlserver/odbc_driver_list.h"
#include "db/service_data_module.h"
#include "db/task_data_module.h"
#include "db/tconfig.h"
#include "host/service_cycle.h"
#include "host/service_host.h"
#include "host/log/service_log.h"
#include "shared/clock.h"
#include "shared/code_page.h"
#include "shared/error_box.h"
#include "shared/failure.h"
#include "support/temp_app_dir.h"
#include "support/virtual_timers.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <future>

using namespace bathsrv;
using bathsrv::test::TempAppDir;
using bathsrv::test::VirtualTimers;

namespace {

// FreeTDS's library under the names Windows gives its drivers, FreeTDS under its own, and a
// driver of another database; in the order the driver manager is to list them.
const QByteArray kOdbcInst = "[SQL Server]\n"
                             "Description=FreeTDS under the name of the driver every Windows has\n"
                             "Driver=libtdsodbc.so\n"
                             "\n"
                             "[ODBC Driver 18 for SQL Server]\n"
                             "Driver=libtdsodbc.so\n"
                             "\n"
                             "[PostgreSQL Unicode]\n"
                             "Driver=psqlodbcw.so\n"
                             "\n"
                             "[SQL Server Native Client 11.0]\n"
                             "Driver=libtdsodbc.so\n"
                             "\n"
                             "[FreeTDS]\n"
                             "Driver=libtdsodbc.so\n";

const QString kChosen = QStringLiteral("SQL Server 驱动: ODBC Driver 18 for SQL Server (未设 odbcdriver, 选用本机最新的; "
                                       "本机的 SQL Server 驱动: ODBC Driver 18 for SQL Server, "
                                       "SQL Server Native Client 11.0, FreeTDS, SQL Server)");
const QString kMissing = QStringLiteral("The ODBC driver \"ODBC Driver 17 for SQL Server\" named by odbcdriver in "
                                        "system.ini is not installed. SQL Server drivers installed: "
                                        "\"ODBC Driver 18 for SQL Server\", \"SQL Server Native Client 11.0\", "
                                        "\"FreeTDS\", \"SQL Server\"");
const QString kConnectFailed = QStringLiteral("连接SQL服务器失败!");
// The first byte of what a TDS client sends on a new connection: a pre-login message.
constexpr char kPreLogin = 0x12;
constexpr int kWaitMs = 30'000;

class SilentErrorBox final : public ErrorBox {
public:
    void show(const QString& text, const QString& = {}) override { shown << text; }
    QStringList shown;
};

// Port 1433 on loopback, where a default instance of SQL Server listens. It must be free: the
// test says so rather than test nothing.
class DefaultInstancePort final {
public:
    bool listen(QString& why)
    {
        if (m_server.listen(QHostAddress::LocalHost, 1433))
            return true;
        why = QStringLiteral("port 1433 on 127.0.0.1 cannot be listened on (%1): this test plays a SQL Server "
                             "default instance there; stop whatever holds the port")
                  .arg(m_server.errorString());
        return false;
    }
    // The first bytes of the next connection, which is then closed; empty when none came.
    QByteArray nextConnectionSays(int waitMs)
    {
        if (!m_server.hasPendingConnections() && !m_server.waitForNewConnection(waitMs))
            return {};
        QTcpSocket* peer = m_server.nextPendingConnection();
        QByteArray bytes = peer->readAll();
        if (bytes.isEmpty() && peer->waitForReadyRead(waitMs))
            bytes = peer->readAll();
        peer->abort();
        delete peer;
        return bytes;
    }

private:
    QTcpServer m_server;
};

// Runs `attempt` on a thread of its own while this one answers the connection it makes.
template <typename T>
T whileListening(DefaultInstancePort& port, QByteArray& seen, const std::function<T()>& attempt)
{
    auto running = std::async(std::launch::async, attempt);
    seen = port.nextConnectionSays(kWaitMs);
    return running.get();
}

bool connectFails(TDMMain& dm)
{
    try {
        dm.ConnectDatabase();
    } catch (const Failure& failure) {
        return failure.message() == kConnectFailed;
    }
    return false;
}

}  // namespace

class TestSqlServerDriversInstalled : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Before any ODBC call of the process: unixODBC reads ODBCSYSINI once.
        QVERIFY(m_odbc.isValid());
        QFile ini(m_odbc.filePath(QStringLiteral("odbcinst.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QCOMPARE(ini.write(kOdbcInst), qint64(kOdbcInst.size()));
        ini.close();
        qputenv("ODBCSYSINI", QFile::encodeName(m_odbc.path()));
    }

    void theDriverManagersList()
    {
        QStringList names;
        QStringList libraries;
        for (const InstalledOdbcDriver& d : SystemOdbcDriverList().installed()) {
            names << d.name;
            libraries << d.library;
        }
        QCOMPARE(names, (QStringList{QStringLiteral("SQL Server"), QStringLiteral("ODBC Driver 18 for SQL Server"),
                                     QStringLiteral("PostgreSQL Unicode"), QStringLiteral("SQL Server Native Client 11.0"),
                                     QStringLiteral("FreeTDS")}));
        QCOMPARE(libraries, (QStringList{QStringLiteral("libtdsodbc.so"), QStringLiteral("libtdsodbc.so"),
                                         QStringLiteral("psqlodbcw.so"), QStringLiteral("libtdsodbc.so"),
                                         QStringLiteral("libtdsodbc.so")}));
    }

    // servername=127.0.0.1, as the settings' own default and most shops write it.
    void serverWithoutPortReachesPort1433()
    {
        DefaultInstancePort port;
        QString why;
        QVERIFY2(port.listen(why), qPrintable(why));
        TempAppDir dir;
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\nservername=127.0.0.1\r\ndatabase=zy_sos\r\n"
                                                "username=sa\r\npassword=pw\r\n");
        SilentErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        QStringList said;
        dm.setDriverLog([&said](const QString& line) { said << line; });
        QByteArray seen;
        QVERIFY(whileListening<bool>(port, seen, [&dm] { return connectFails(dm); }));
        QVERIFY2(seen.startsWith(kPreLogin), seen.toHex().constData());
        QCOMPARE(said, QStringList{kChosen});
        QVERIFY(!dm.lastConnectError().isEmpty());
    }

    void namedInstanceAsksTheBrowser()
    {
        QUdpSocket browser;
        QVERIFY2(browser.bind(QHostAddress::LocalHost, 1434),
                 qPrintable(QStringLiteral("UDP port 1434 on 127.0.0.1 cannot be bound (%1): this test plays the SQL "
                                           "Server Browser there; stop whatever holds the port")
                                .arg(browser.errorString())));
        TempAppDir dir;
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\nservername=127.0.0.1\\BATHSQL\r\ndatabase=zy_sos\r\n"
                                                "username=sa\r\npassword=pw\r\n");
        SilentErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        auto attempt = std::async(std::launch::async, [&dm] { return connectFails(dm); });
        QVERIFY(browser.waitForReadyRead(kWaitMs));
        // The browser's "which port has this instance?" request: 0x04, the name, a NUL.
        QCOMPARE(browser.receiveDatagram().data(), QByteArray("\x04" "BATHSQL", 8) + '\0');
        QVERIFY(attempt.get());
    }

    // The service log names the driver at the first attempt and not again at the retries.
    void serviceLogNamesTheDriverOnce()
    {
        TempAppDir dir;
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\nservername=127.0.0.1,1\r\n");
        VirtualTimers timers(DayTime::fromDateAndTime(QDate(2026, 12, 13), QTime(14, 0, 0)));
        ServiceHostOptions options;
        options.registerAutoStart = false;
        options.clock = &timers.clock();
        options.timers = &timers;
        SilentErrorBox box;
        ServiceHost host(dir.appDirectory(), box, std::move(options));
        QStringList lines;
        QObject::connect(&host.log(), &ServiceLog::lineAppended, &host.log(),
                         [&lines](const QString& line) { lines << line; });
        host.cycle().Timer_HideTimer();  // the connect timer starts
        timers.advance(35'000);
        QCOMPARE(lines, (QStringList{kChosen, kConnectFailed, kConnectFailed, kConnectFailed}));

        dir.write(QStringLiteral("system.ini"),
                  "[SETTING]\r\nservername=127.0.0.1,1\r\nodbcdriver=ODBC Driver 17 for SQL Server\r\n");
        timers.advance(20'000);
        QCOMPARE(lines.mid(4), (QStringList{kMissing, kConnectFailed, kConnectFailed}));
        QVERIFY(box.shown.isEmpty());
    }

    void taskEditorTakesTheSameDriver()
    {
        DefaultInstancePort port;
        QString why;
        QVERIFY2(port.listen(why), qPrintable(why));
        TempAppDir dir;
        ManualClock clock(DayTime::fromDateAndTime(QDate(2017, 7, 1), QTime(8, 0, 0)));
        Tconfig config(dir.path(), &clock);
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\nServerName=127.0.0.1\r\nDataBase=zy_sos\r\n"
                                                "UserName=sa\r\nPassWord=pw\r\n");
        Tdmdata dm(config);
        QByteArray seen;
        whileListening<bool>(port, seen, [&dm] {
            dm.DataModuleCreate();
            return true;
        });
        QVERIFY(!dm.ConnectOk);
        QVERIFY2(seen.startsWith(kPreLogin), seen.toHex().constData());
        QCOMPARE(dm.ConnectionText, QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};Server=127.0.0.1;Port=1433;"
                                                   "Database=zy_sos;UID=sa;PWD=pw;TDS_Version=7.4;ClientCharset=UTF-8"));

        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\nServerName=127.0.0.1\r\nodbcdriver=ODBC Driver 17 for SQL Server\r\n");
        QVERIFY(!dm.TestConnection());
        const QString log = codepage::fromAnsi(dir.read(QStringLiteral("TaskLog/log20170701.log")));
        QVERIFY2(log.endsWith(QStringLiteral("[2017-07-01 08:00:00]  :连接数据库失败！") + kMissing + QStringLiteral("\r\n")),
                 qPrintable(log));
    }

    // bathsrv's commands connect as the service does and say which driver on stderr; stdout
    // keeps the fixed failure text alone.
    void commandsNameTheDriver_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("reaches1433");
        QTest::addColumn<QString>("firstErrorLine");
        QTest::newRow("chosen") << QByteArray("servername=127.0.0.1\r\n") << true << kChosen;
        QTest::newRow("named, not installed")
            << QByteArray("servername=127.0.0.1\r\nodbcdriver=ODBC Driver 17 for SQL Server\r\n") << false << kMissing;
    }
    void commandsNameTheDriver()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, reaches1433);
        QFETCH(QString, firstErrorLine);
        DefaultInstancePort port;
        QString why;
        QVERIFY2(port.listen(why), qPrintable(why));
        TempAppDir dir;
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\n" + settings);
        QProcess bill;
        bill.start(QStringLiteral(BATHSRV_BINARY), {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("bill")});
        QVERIFY(bill.waitForStarted());
        const QByteArray seen = port.nextConnectionSays(reaches1433 ? kWaitMs : 2'000);
        QVERIFY(bill.waitForFinished(kWaitMs));
        const QString out = QString::fromUtf8(bill.readAllStandardOutput());
        const QString err = QString::fromUtf8(bill.readAllStandardError());
        QCOMPARE(bill.exitCode(), 3);
        QCOMPARE(out, kConnectFailed + QLatin1Char('\n'));
        const QStringList errLines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!errLines.isEmpty(), qPrintable(err));
        QCOMPARE(errLines.first(), firstErrorLine);
        QCOMPARE(err.count(firstErrorLine), 1);
        if (reaches1433) {
            QVERIFY2(seen.startsWith(kPreLogin), seen.toHex().constData());
            QVERIFY2(errLines.size() > 1, qPrintable(err));  // then FreeTDS's own words
        } else {
            QVERIFY(seen.isEmpty());
            QCOMPARE(errLines.size(), 1);
        }
    }

private:
    QTemporaryDir m_odbc;
};

QTEST_GUILESS_MAIN(TestSqlServerDriversInstalled)
#include "tst_sqlserver_drivers_installed.moc"
