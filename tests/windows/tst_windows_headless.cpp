// bathsrv.exe, the Windows build, as a console program under Wine (no display: Wine's null
// graphics driver): init-db --demo, the headless service on the embedded database (NLOG before
// its connection, the login for an allowed workstation, nothing for one outside allowedclients,
// the demonstration bills charged), a second start, status over the named pipe (also with a
// client on it that never reads), the console's Ctrl+C; a start while the service runs in another
// session (a stand-in holding the global mutex); and the SQL Server path through Wine's odbc32,
// the host's unixODBC and FreeTDS, up to connecting: the driver chosen from the ODBC list, a name
// without a port reaching port 1433.
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "support/stamped_process.h"
#include "support/temp_app_dir.h"
#include "windows/wine_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUuid>

#include <memory>

using namespace bathsrv;
using bathsrv::test::StampedProcess;
using bathsrv::test::TempAppDir;
using bathsrv::test::WineSession;

namespace {

const QString kListening = QStringLiteral("服务开始进入客户端连接监听状态...");
const QString kNotInstalled = QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装");
const QString kConnected = QStringLiteral("√连接SQL服务成功！");
// Under Wine on a loaded machine a program start alone takes seconds.
constexpr int kWaitMs = 120'000;

// One datagram from `from` to the service; the reply, or empty when none came within `waitMs`.
QNetworkDatagram ask(const QHostAddress& from, quint16 port, const QByteArray& request, int waitMs)
{
    QUdpSocket workstation;
    if (!workstation.bind(from, 0))
        return {};
    workstation.writeDatagram(request, QHostAddress::LocalHost, port);
    if (!workstation.waitForReadyRead(waitMs))
        return {};
    return workstation.receiveDatagram();
}

}  // namespace

class TestWindowsHeadless : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(bathsrv::test::windowsProgramFolder() + QStringLiteral("/bathsrv.exe")),
                 "the Windows programs were not built: run scripts/build-qt-windows.sh and "
                 "scripts/windows/build-sqlite-windows.sh, then scripts/build.sh asan");
        m_wine = std::make_unique<WineSession>(WineSession::Desktop::None);
        QString error;
        QVERIFY2(m_wine->start(error), qPrintable(error));
        QVERIFY(m_dir.isValid());
        QVERIFY(bathsrv::test::copyWindowsPrograms(m_dir.path()));
        m_exe = m_dir.file(QStringLiteral("bathsrv.exe"));
        m_port = bathsrv::test::freeUdpPort();
        QVERIFY(m_port != 0);
        // Only 127.0.0.1 may ask; a workstation on 127.0.0.2 is outside.
        m_dir.write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport="
                                                      + QByteArray::number(m_port)
                                                      + "\r\nallowedclients=127.0.0.1\r\n");
    }

    void initDbSeedsTheDemonstrationDatabase()
    {
        const WineSession::Result init = m_wine->run(m_exe, {QStringLiteral("init-db"), QStringLiteral("--demo")}, kWaitMs);
        QVERIFY2(init.finished && init.exitCode == 0, qPrintable(init.describe()));
        const QString out = QString::fromUtf8(init.out);
        QVERIFY2(out.contains(QStringLiteral("created table cm_zd_jfb")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("demo data: ")), qPrintable(out));
        QVERIFY(QFile::exists(m_dir.file(QStringLiteral("zy_sos.db"))));
    }

    void headlessServiceOnTheEmbeddedDatabase()
    {
        const QString slot = QStringLiteral("bathsrv-wine-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QProcessEnvironment env = m_wine->environment();
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"), slot);
        StampedProcess service(QStringLiteral("/usr/lib/wine/wine64"),
                               {m_exe, QStringLiteral("--headless"), QStringLiteral("--show-charges")}, env, m_dir.path());
        QVERIFY(service.started(kWaitMs));
        const auto has = [&service](const QString& line) {
            return service.waitFor([&line](const auto& lines) {
                return std::any_of(lines.begin(), lines.end(), [&line](const auto& l) { return l.text == line; });
            }, kWaitMs);
        };
        QVERIFY2(has(kListening), qPrintable(service.describe()));
        QVERIFY(service.stampsOk());

        // Before its connection (10.5 s after the start) every datagram is answered NLOG.
        const QNetworkDatagram early = ask(QHostAddress::LocalHost, m_port, "PC01|connect", 5'000);
        QCOMPARE(early.data(), QByteArray("NLOG"));
        QCOMPARE(early.senderPort(), int(m_port));

        QVERIFY2(has(kConnected), qPrintable(service.describe()));
        // TolvTaskSvr.exe lies beside it: installed and started through the Service Control
        // Manager before the connection.
        QCOMPARE(service.texts().mid(0, 5), (QStringList{kListening, kNotInstalled,
                                                         QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装成功"),
                                                         QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功"), kConnected}));

        // The client name "前台" in GBK: read as GBK whatever code page Wine gives the system.
        const QNetworkDatagram login = ask(QHostAddress::LocalHost, m_port, "\xC7\xB0\xCC\xA8|connect", 10'000);
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d+\.\d+\.\d+\.\d+\|sa\|\|zy_sos\.db\|$)"))
                     .match(QString::fromLatin1(login.data()))
                     .hasMatch(),
                 login.data().constData());
        QCOMPARE(login.senderPort(), int(m_port));
        QVERIFY2(has(QStringLiteral("127.0.0.1 前台 请求登陆....")), qPrintable(service.describe()));

        // Outside allowedclients: no answer, one line in the log.
        QVERIFY(ask(QHostAddress(QStringLiteral("127.0.0.2")), m_port, "PC02|connect", 3'000).data().isEmpty());
        QVERIFY2(has(QStringLiteral("拒绝来自 127.0.0.2 的请求（不在允许的客户端网段内）")), qPrintable(service.describe()));

        // The first billing pass, 10 s after the connection, charges the open demonstration bills.
        QVERIFY2(service.waitFor([](const auto& lines) {
            return std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.text.startsWith(QStringLiteral("计费 ")); });
        }, kWaitMs), qPrintable(service.describe()));

        // A second start hands over through the named file mapping and ends at once.
        const WineSession::Result second = runWith(env, {m_exe, QStringLiteral("--headless")});
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(second.describe()));
        QVERIFY2(second.out.isEmpty(), second.out.constData());
        QVERIFY2(has(QStringLiteral("另一次启动请求恢复窗口: 本实例无窗口, 继续运行")), qPrintable(service.describe()));

        // `bathsrv status` from another console, answered over the service's named pipe, also
        // while another client sits on the pipe without reading.
        std::unique_ptr<QProcess> silent = m_wine->launch(
            bathsrv::test::windowsProbe(), {QStringLiteral("hold-pipe"), QStringLiteral("\\\\.\\pipe\\bathsrv-status-") + slot});
        QVERIFY(silent->waitForReadyRead(kWaitMs));
        QCOMPARE(silent->readAllStandardOutput().trimmed(), QByteArray("connected"));
        const WineSession::Result json = runWith(env, {m_exe, QStringLiteral("status"), QStringLiteral("--json")});
        QVERIFY2(json.finished && json.exitCode == 0, qPrintable(json.describe()));
        QCOMPARE(json.err, QByteArray());
        const QJsonObject status = QJsonDocument::fromJson(json.out).object();
        QCOMPARE(status.value(QStringLiteral("running")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("connected")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("database")).toObject(),
                 (QJsonObject{{QStringLiteral("server"), QStringLiteral(".")}, {QStringLiteral("name"), QStringLiteral("zy_sos.db")}}));
        QCOMPARE(status.value(QStringLiteral("last_billing_pass")).toObject().value(QStringLiteral("result")).toString(),
                 QStringLiteral("completed"));
        QCOMPARE(status.value(QStringLiteral("passes_failed_in_a_row")).toInt(-1), 0);
        QVERIFY(status.value(QStringLiteral("open_segments")).isDouble());
        // NLOG and the login answered, 127.0.0.2 refused.
        QCOMPARE(status.value(QStringLiteral("workstation_requests_last_hour")).toObject(),
                 (QJsonObject{{QStringLiteral("answered"), 2}, {QStringLiteral("refused"), 1}}));
        QCOMPARE(status.value(QStringLiteral("task_service")).toString(), QStringLiteral("[TolvaneTaskSvr] 定时任务运行中..."));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^Z:.*/ServiceLog/log20\d{6}\.log$)"))
                     .match(status.value(QStringLiteral("log_file")).toString())
                     .hasMatch(),
                 json.out.constData());
        const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$)"));
        for (const QString& key : {QStringLiteral("running_since"), QStringLiteral("connected_state_since")})
            QVERIFY2(stamp.match(status.value(key).toString()).hasMatch(), json.out.constData());

        const WineSession::Result person = runWith(env, {m_exe, QStringLiteral("status")});
        QVERIFY2(person.finished && person.exitCode == 0, qPrintable(person.describe()));
        const QString text = QString::fromUtf8(person.out);
        const auto field = [&text](const QString& label) {
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                if (line.startsWith(label))
                    return line.trimmed();
            }
            return QString();
        };
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^Running since:\s+\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"))
                     .match(field(QStringLiteral("Running since:")))
                     .hasMatch(),
                 qPrintable(text));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^Database connection:\s+connected since \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"))
                     .match(field(QStringLiteral("Database connection:")))
                     .hasMatch(),
                 qPrintable(text));
        QCOMPARE(field(QStringLiteral("Database:")), QStringLiteral("Database:                   zy_sos.db (server .)"));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^Last billing pass:\s+\d{4}-\d\d-\d\d \d\d:\d\d:\d\d, completed$)"))
                     .match(field(QStringLiteral("Last billing pass:")))
                     .hasMatch(),
                 qPrintable(text));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^evaluated:\s+\d+ bills, \d+ segments, \d+ lines written$)"))
                     .match(field(QStringLiteral("  evaluated:")))
                     .hasMatch(),
                 qPrintable(text));
        QCOMPARE(field(QStringLiteral("Passes failed in a row:")), QStringLiteral("Passes failed in a row:     0"));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^Open segments:\s+\d+$)")).match(field(QStringLiteral("Open segments:"))).hasMatch(),
                 qPrintable(text));
        QCOMPARE(field(QStringLiteral("Workstation requests, 1 h:")), QStringLiteral("Workstation requests, 1 h:  2 answered, 1 refused"));
        QCOMPARE(field(QStringLiteral("Task service:")), QStringLiteral("Task service:               [TolvaneTaskSvr] 定时任务运行中..."));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^Log file:\s+Z:.*/ServiceLog/log20\d{6}\.log$)"))
                     .match(field(QStringLiteral("Log file:")))
                     .hasMatch(),
                 qPrintable(text));
        silent->kill();
        silent->waitForFinished(kWaitMs);

        // Ctrl+C at the console: the close query stops and removes the task service, and the
        // service ends with 0.
        const qsizetype before = service.texts().size();
        QCOMPARE(service.interrupt(kWaitMs), 0);
        QCOMPARE(service.texts().mid(before), (QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止"),
                                                           QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务成功")}));
    }

    // The service runs in another session of the PC (Wine has one session: win_probe holds the
    // global mutex and says who it is, as that copy would, while this session's slot is empty).
    // A start says who runs it and ends with 5 before it listens, logs or bills; once that copy
    // is killed, the next start runs.
    void startWhileAnotherSessionRunsIt()
    {
        const QString slot = QStringLiteral("bathsrv-wine-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QProcessEnvironment env = m_wine->environment();
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"), slot);
        QString holderId;
        const std::unique_ptr<QProcess> holder = bathsrv::test::holdServiceElsewhere(*m_wine, slot, kWaitMs, holderId);
        QVERIFY(holder);

        const qint64 charges = chargeLines();
        QVERIFY(charges > 0);
        const QByteArray logBefore = bathsrv::test::dailyLogs(m_dir.path(), QStringLiteral("ServiceLog"));
        const WineSession::Result start = runWith(env, {m_exe, QStringLiteral("--headless")});
        QVERIFY2(start.finished && start.exitCode == 5, qPrintable(start.describe()));
        QCOMPARE(start.out, QByteArray());
        QCOMPARE(QString::fromUtf8(start.err).trimmed(),
                 QStringLiteral("bathsrv: the service already runs on this PC, in another session (user OFFICE\\carol, "
                                "session 2, process %1); this start ends without billing.")
                     .arg(holderId));
        QCOMPARE(bathsrv::test::dailyLogs(m_dir.path(), QStringLiteral("ServiceLog")), logBefore);
        QCOMPARE(chargeLines(), charges);

        holder->kill();
        QVERIFY(holder->waitForFinished(kWaitMs));
        StampedProcess next(QStringLiteral("/usr/lib/wine/wine64"), {m_exe, QStringLiteral("--headless")}, env, m_dir.path());
        QVERIFY(next.started(kWaitMs));
        QVERIFY2(next.waitFor([](const auto& lines) {
            return std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.text == kListening; });
        }, kWaitMs), qPrintable(next.describe()));
        QCOMPARE(next.interrupt(kWaitMs), 0);
    }

    // TolvTaskSvr.exe started from a console rather than by the Service Control Manager: it runs
    // the tasks all the same, and Ctrl+C ends it once the task in progress is done.
    void taskRunnerFromAConsole()
    {
        TempAppDir dir;
        QVERIFY(bathsrv::test::copyWindowsPrograms(dir.path()));
        dir.writeSqliteSettings();
        {
            SqliteConnection db(dir.file(QStringLiteral("zy_sos.db")), true);
            db.open();
            installMissingTables(db, SqlDialect::Sqlite);
            db.execute(QStringLiteral("create table ticks (at datetime)"));
            db.execute(QStringLiteral("insert into sysobjects (name,xtype,proctext) values "
                                      "('sp_tick','P','insert into ticks values (CURRENT_TIMESTAMP)')"));
            db.execute(QStringLiteral("insert into ar_tasklist (taskname,taskproc,isActive,RunFreq,DayFreq,cycletype,"
                                      "cycleInterval,cyclestart,cyclestop,begindate,isenddate) values "
                                      "('tick','sp_tick',1,1,2,'秒钟',10,'2017-07-01 00:00:00','2017-07-01 23:59:59',"
                                      "'2020-01-01',0)"));
        }
        StampedProcess runner(QStringLiteral("/usr/lib/wine/wine64"), {dir.file(QStringLiteral("TolvTaskSvr.exe"))},
                              m_wine->environment(), dir.path());
        QVERIFY(runner.started(kWaitMs));
        const QString ran = QStringLiteral("开始执行任务[tick] 过程: sp_tick");
        QVERIFY2(runner.waitFor([&ran](const auto& lines) {
            return std::any_of(lines.begin(), lines.end(), [&ran](const auto& l) { return l.text == ran; });
        }, kWaitMs), qPrintable(runner.describe()));
        QCOMPARE(runner.texts().value(0), QStringLiteral("任务服务启动, 程序目录: ") + WineSession::windowsPath(dir.path()));
        QCOMPARE(runner.interrupt(kWaitMs), 0);
        QCOMPARE(runner.texts().constLast(), QStringLiteral("任务服务停止"));
    }

    // The drivers bathsrv.exe finds in ODBC's list, which Wine's odbc32 takes from the host's
    // unixODBC: an odbcinst.ini of the test's own (ODBCSYSINI) registers FreeTDS's library under
    // the names a PC beside SQL Server 2012 Express lists, and FreeTDS under its own.
    void sqlServerThroughTheHostsOdbc_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("driverLine");  // what stderr says first
        QTest::addColumn<QString>("driverSays");  // what follows: the driver's own words, if any
        const QString chosen = QStringLiteral("SQL Server 驱动: SQL Server Native Client 11.0 (未设 odbcdriver, 选用本机最新的; "
                                              "本机的 SQL Server 驱动: SQL Server Native Client 11.0, FreeTDS, SQL Server)");
        // FreeTDS behind the name: the port after the comma reaches it as Port=, refused at once.
        QTest::newRow("the best one installed") << QByteArray("servername=127.0.0.1,1\r\n") << chosen
                                                << QStringLiteral("[FreeTDS]");
        QTest::newRow("named, installed")
            << QByteArray("servername=127.0.0.1,1\r\nodbcdriver=FreeTDS\r\n")
            << QStringLiteral("SQL Server 驱动: FreeTDS (system.ini 的 odbcdriver 指定)") << QStringLiteral("[FreeTDS]");
        QTest::newRow("named, not installed")
            << QByteArray("servername=127.0.0.1,1\r\nodbcdriver=ODBC Driver 17 for SQL Server\r\n")
            << QStringLiteral("The ODBC driver \"ODBC Driver 17 for SQL Server\" named by odbcdriver in system.ini is not "
                              "installed. SQL Server drivers installed: \"SQL Server Native Client 11.0\", \"FreeTDS\", "
                              "\"SQL Server\"")
            << QString();
        // A name without a port: the default instance's 1433, where this test listens.
        QTest::newRow("no port: 1433") << QByteArray("servername=127.0.0.1\r\n") << chosen << QStringLiteral("[FreeTDS]");
    }
    void sqlServerThroughTheHostsOdbc()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, driverLine);
        QFETCH(QString, driverSays);
        QTemporaryDir odbc;
        QVERIFY(odbc.isValid());
        QFile ini(odbc.filePath(QStringLiteral("odbcinst.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[SQL Server]\nDriver=libtdsodbc.so\n\n[PostgreSQL Unicode]\nDriver=psqlodbcw.so\n\n"
                  "[SQL Server Native Client 11.0]\nDriver=libtdsodbc.so\n\n[FreeTDS]\nDriver=libtdsodbc.so\n");
        ini.close();
        QTcpServer defaultInstance;
        const bool plainHost = !settings.contains(',');
        if (plainHost) {
            QVERIFY2(defaultInstance.listen(QHostAddress::LocalHost, 1433),
                     qPrintable(QStringLiteral("port 1433 on 127.0.0.1 cannot be listened on (%1): this test plays a "
                                               "SQL Server default instance there; stop whatever holds the port")
                                    .arg(defaultInstance.errorString())));
        }

        TempAppDir dir;
        QVERIFY(bathsrv::test::copyWindowsPrograms(dir.path()));
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=sqlserver\r\ndatabase=zy_sos\r\nusername=sa\r\n"
                                                "password=pw\r\n" + settings);
        QProcessEnvironment env = m_wine->environment();
        env.insert(QStringLiteral("ODBCSYSINI"), odbc.path());
        QProcess bill;
        bill.setProcessEnvironment(env);
        bill.setWorkingDirectory(dir.path());
        bill.start(QStringLiteral("/usr/lib/wine/wine64"), {dir.file(QStringLiteral("bathsrv.exe")), QStringLiteral("bill")});
        QVERIFY(bill.waitForStarted());
        QByteArray seen;
        if (plainHost) {
            // FreeTDS's pre-login message opens the connection; closing it ends the attempt.
            QVERIFY2(defaultInstance.waitForNewConnection(kWaitMs), "nothing connected to port 1433");
            QTcpSocket* peer = defaultInstance.nextPendingConnection();
            if (peer->waitForReadyRead(kWaitMs))
                seen = peer->readAll();
            peer->abort();
            QVERIFY2(seen.startsWith('\x12'), seen.toHex().constData());
        }
        QVERIFY(bill.waitForFinished(kWaitMs));
        const QString out = QString::fromUtf8(bill.readAllStandardOutput());
        const QString err = QString::fromUtf8(bill.readAllStandardError());
        const QString described = QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(bill.exitCode()).arg(out, err);
        QVERIFY2(bill.exitCode() == 3, qPrintable(described));
        QCOMPARE(out.trimmed(), QStringLiteral("连接SQL服务器失败!"));
        const QStringList lines = err.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), qPrintable(described));
        QCOMPARE(lines.first(), driverLine);
        if (driverSays.isEmpty())
            QCOMPARE(lines.size(), 1);
        else
            QVERIFY2(lines.value(1).startsWith(driverSays), qPrintable(described));
    }

private:
    // Runs bathsrv.exe (and its arguments) in the test's folder with `env` (an instance slot of
    // the test's own).
    WineSession::Result runWith(const QProcessEnvironment& env, const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral("/usr/lib/wine/wine64"), arguments);
        WineSession::Result r;
        r.finished = p.waitForFinished(kWaitMs);
        r.exitCode = r.finished ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    qint64 chargeLines() const
    {
        SqliteConnection db(m_dir.file(QStringLiteral("zy_sos.db")), false);
        db.open();
        const ResultSet rows = db.query(QStringLiteral("select count(*) from cm_zd_mxb"));
        return rows.rowCount() == 1 ? rows.rows()[0][0].asInteger() : -1;
    }

    std::unique_ptr<WineSession> m_wine;
    TempAppDir m_dir;
    QString m_exe;
    quint16 m_port = 0;
};

QTEST_GUILESS_MAIN(TestWindowsHeadless)
#include "tst_windows_headless.moc"
