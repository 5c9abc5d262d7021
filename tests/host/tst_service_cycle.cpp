// The service cycle on a virtual timeline: real SQLite files, a real UDP socket, the service
// host as the programs assemble it, with only the timers, the clock, the machine's service
// manager and the autostart registration stood in for.
#include "billing/billing_engine.h"
#include "billing/lease/billing_lease_keeper.h"
#include "db/connection_factory.h"
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "host/discovery/discovery_endpoint.h"
#include "host/service_cycle.h"
#include "host/service_host.h"
#include "host/log/service_log.h"
#include "host/log/service_log_file.h"
#include "platform/service_manager.h"
#include "shared/error_box.h"
#include "shared/failure.h"
#include "support/billing_fixture.h"
#include "support/plan_rows.h"
#include "support/temp_app_dir.h"
#include "support/virtual_timers.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <QUdpSocket>

#include <map>
#include <set>

using namespace bathsrv;
using bathsrv::test::TempAppDir;
using bathsrv::test::VirtualTimers;

namespace {

// The tests compare these texts with whole log lines, so every character counts, including the
// half-width or full-width exclamation mark: routerTexts shows that the one with the other mark is
// treated differently.
const QString kListening = QStringLiteral("服务开始进入客户端连接监听状态...");
const QString kConnected = QStringLiteral("√连接SQL服务成功！");
const QString kConnectedMini = QStringLiteral("√连接MiniSQL服务成功！");
const QString kConnectFailed = QStringLiteral("连接SQL服务器失败!");
const QString kDisconnected = QStringLiteral("连接已断开!");
const QString kNotInstalled = QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装");
const QString kRunning = QStringLiteral("[TolvaneTaskSvr] 定时任务运行中...");
const QString kPortTaken = QStringLiteral("Could not bind socket. Address and port are already in use.");
const QString kLostText = QStringLiteral("Communication link failure");
// Marks a pass in the statement record. Only the beginning is given because passTimes matches by
// prefix, and since ProbeConnection records before it runs, a pass that fails is counted too.
const QString kStartOfPass = QStringLiteral("delete cm_zd_jfb where kd_code not in");
// Written once after each successful connect, so the times of this statement also count the
// connections a test has gone through. With productline=1 the service writes kStamp1 instead.
const QString kStamp0 = QStringLiteral("update sys_netnode set sp_ver=0");
const QString kStamp1 = QStringLiteral("update sys_netnode set sp_ver=1");
const QString kTookOver = QStringLiteral("原计费进程已不再计费，本程序接管此数据库的自动计费。");

// The line of a service that stands by while this test's own process bills, since `since`.
QString standingByLine(const QString& since)
{
    // Every harness runs inside this one test process, so the host name and process id are the
    // same for both services and only the start time differs. That time has whole seconds: a lease
    // taken at 20'500 ms on a timeline from 14:00:00 reads 14:00:20.
    return QStringLiteral("此数据库的自动计费由另一进程进行（%1，进程 %2（bathsrv），自 %3 起），本程序待命，不计费；"
                          "该进程结束后由本程序接管。")
        .arg(QSysInfo::machineHostName())
        .arg(QCoreApplication::applicationPid())
        .arg(since);
}

// The service manager of a machine where services can be installed, with every call checked.
class FakeServiceManager final : public platform::ServiceManager {
public:
    struct Service {
        std::string path;
        // 1 is stopped and 4 is running: startService only moves 1 to 4 and stopService only 4 to
        // 1. With any other value, such as the 2 of the "pending" row, both calls refuse.
        std::uint32_t state = 1;
    };
    std::map<std::string, Service> services;
    // Handles lead to names, not to Service objects, so a handle still open after its service was
    // deleted finds nothing instead of pointing at an erased entry.
    std::map<platform::ServiceHandle, std::string> open;
    // Counting from 100 keeps service handles apart from the manager's handle 1 and from 0, which
    // means failure.
    platform::ServiceHandle nextHandle = 100;

    // The one valid manager handle. createService, openService and registration refuse any other,
    // so code that skipped opening the manager would be noticed.
    platform::ServiceHandle openManager() override { return 1; }
    platform::ServiceHandle createService(platform::ServiceHandle manager, const std::string& name,
                                          const std::string&, const std::string& path) override
    {
        // A name can be installed only once. The second attempt gets 0 and leaves the existing
        // entry as it was, which is what makes installation fail in the "stopped" and "pending"
        // rows of taskServiceAtShow.
        if (manager != 1 || services.count(name))
            return 0;
        // A new service starts out stopped, so the caller needs a separate startService before it
        // reads as running.
        services[name] = Service{path, 1};
        return handleFor(name);
    }
    platform::ServiceHandle openService(platform::ServiceHandle manager, const std::string& name) override
    {
        // Each successful opening gets a handle of its own, even for a service that is already
        // open through another one.
        return manager == 1 && services.count(name) ? handleFor(name) : 0;
    }
    bool startService(platform::ServiceHandle h) override
    {
        Service* s = find(h);
        // Fails on a closed or unknown handle, on a deleted service and on one that is not
        // stopped, so starting a running service is an error here and not a silent success.
        if (!s || s->state != 1)
            return false;
        s->state = 4;
        return true;
    }
    bool stopService(platform::ServiceHandle h) override
    {
        Service* s = find(h);
        if (!s || s->state != 4)
            return false;
        s->state = 1;
        return true;
    }
    bool deleteService(platform::ServiceHandle h) override
    {
        if (!find(h))
            return false;
        // find has already proved that h is in the map, so the subscript reads the name and cannot
        // insert an empty one. The handle itself stays until closeHandle.
        services.erase(open[h]);
        return true;
    }
    bool queryState(platform::ServiceHandle h, std::uint32_t& state) override
    {
        Service* s = find(h);
        // On failure the caller's variable is left untouched, so only the return value tells
        // whether state means anything.
        if (!s)
            return false;
        state = s->state;
        return true;
    }
    void closeHandle(platform::ServiceHandle h) override { open.erase(h); }
    // Start settings the administrator gave; services not named here cannot tell.
    std::map<std::string, platform::StartSetting> startSettings;
    bool queryStartSetting(platform::ServiceHandle h, platform::StartSetting& setting) override
    {
        // Looks up the name directly instead of through find, since the answer depends on
        // startSettings alone. Without an entry the call returns false, and that is the case in
        // every test that does not fill the map.
        const auto o = open.find(h);
        if (o == open.end() || !startSettings.count(o->second))
            return false;
        setting = startSettings.at(o->second);
        return true;
    }
    // Services a package installed: started and stopped here, never created or deleted.
    std::set<std::string> packaged;
    platform::ServiceRegistration registration(platform::ServiceHandle manager, const std::string& name) override
    {
        // The default value stands for a service no package installed. Names are checked against
        // packaged and not against services, so a test has to fill both to get an installed
        // packaged service.
        if (manager != 1 || !packaged.count(name))
            return {};
        // The path built here has to agree with the notice the tests expect: for TolvaneTaskSvr it
        // gives /lib/systemd/system/TolvaneTaskSvr.service.
        return {platform::ServiceRegistration::Kind::Packaged, "/lib/systemd/system/" + name + ".service"};
    }

private:
    platform::ServiceHandle handleFor(const std::string& name)
    {
        open[nextHandle] = name;
        return nextHandle++;
    }
    // Resolves a handle in two steps, handle to name and name to service. Null covers both a
    // handle that is not open and a service deleted since; the pointer is good only until that
    // entry is erased.
    Service* find(platform::ServiceHandle h)
    {
        const auto o = open.find(h);
        if (o == open.end())
            return nullptr;
        const auto s = services.find(o->second);
        return s == services.end() ? nullptr : &s->second;
    }
};

// Takes the place of a message box so that nothing waits for a click. It keeps the text and drops
// the second argument, so tests can check what was said and how often.
class RecordingErrorBox final : public ErrorBox {
public:
    void show(const QString& text, const QString&) override { shown << text; }
    QStringList shown;
};

// An entry with its moment in milliseconds since the start of the virtual timeline, not a time of
// day.
struct Timed {
    qint64 at;
    QString text;
};

// What the service's connections did, and a switch that makes the open ones fail as a
// connection does when the server goes away (connections made afterwards work).
struct ConnectionProbe {
    // Not owned, and used without a null check for every statement. The Harness constructor sets
    // it before a host, and so a connection, can exist.
    const VirtualTimers* timeline = nullptr;
    // Statements in the order they were issued, with the refused and failed ones among them, from
    // all connections of one host.
    QList<Timed> statements;
    // The number of connections made so far, which is also the number of the newest one.
    // Connections count from 1, so the initial lostGeneration of -1 matches none.
    int generation = 0;
    int lostGeneration = -1;
    // Draws a line under the connections made up to now. If two exist, lostGeneration becomes 2:
    // numbers 1 and 2 fail from then on, while number 3, made by the reconnection, works.
    void loseOpenConnections() { lostGeneration = generation; }
};

// Wraps a real connection, notes each statement with its virtual time and, once the connection
// counts as lost, throws in place of running it. Opening, closing and transaction calls go
// straight through and are neither recorded nor failed, so a loss shows only at the next execute
// or query.
class ProbeConnection final : public SqlConnection {
public:
    // The increment comes before the value is taken, so the first connection is number 1 and
    // probe.generation always equals the number of the latest one.
    ProbeConnection(std::unique_ptr<SqlConnection> inner, ConnectionProbe& probe)
        : m_inner(std::move(inner)), m_probe(probe), m_generation(++probe.generation)
    {
    }
    void open() override { m_inner->open(); }
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    void execute(const QString& sql) override
    {
        before(sql);
        m_inner->execute(sql);
    }
    ResultSet query(const QString& sql) override
    {
        before(sql);
        return m_inner->query(sql);
    }
    bool inTransaction() const override { return m_inner->inTransaction(); }
    void beginTransaction() override { m_inner->beginTransaction(); }
    void commit() override { m_inner->commit(); }
    void rollback() override { m_inner->rollback(); }

private:
    void before(const QString& sql)
    {
        // Recording has to come before the check: the statement that meets the lost connection
        // would otherwise be missing, and connectionLostWhileConnectedReconnects expects the
        // failed pass of 60'500 in the list.
        m_probe.statements.append({m_probe.timeline->elapsedMs(), sql});
        // The failure kind marks this as a lost connection. It carries a text of its own, so the
        // log line can be told from the service's other messages.
        if (m_generation <= m_probe.lostGeneration)
            throw Failure(kLostText, FailureKind::ConnectionLost);
    }
    std::unique_ptr<SqlConnection> m_inner;
    // Refers to the harness's probe, which therefore has to outlive every connection made by the
    // host.
    ConnectionProbe& m_probe;
    int m_generation;
};

quint16 freeUdpPort()
{
    // Binding to port 0 lets the system choose a free port. The socket closes on return, which
    // releases the port for the host to bind; a result of 0 means that no port was found, and
    // normalStart checks for it.
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::AnyIPv4, 0))
        return 0;
    return probe.localPort();
}

// A service host on a virtual timeline in a fresh application directory.
class Harness {
public:
    // The fixed start date makes dated results predictable: the name of the log file, the stamps
    // in it and the two hours already run up by the bill from openBill.
    Harness() : timers(test::at(QStringLiteral("2026-12-13 14:00:00"))) { probe.timeline = &timers; }

    // The embedded database `database`; the other keys are left out when empty.
    void writeIni(const QString& database = QStringLiteral("zy_sos.db"), const QString& serverName = {},
                  const QString& productLine = {})
    {
        // The database may be a name in the harness's own directory or a full path, as when a
        // second service is pointed at the first one's file. Tests may call this again in the
        // middle of a run to change what the next connection attempt reads.
        QByteArray ini = "[SETTING]\r\ndriver=sqlite\r\ndatabase=" + database.toUtf8() + "\r\n";
        if (!serverName.isEmpty())
            ini += "servername=" + serverName.toUtf8() + "\r\n";
        if (!productLine.isEmpty())
            ini += "productline=" + productLine.toUtf8() + "\r\n";
        ini += "udpport=" + QByteArray::number(port) + "\r\n";
        dir.write(QStringLiteral("system.ini"), ini);
    }

    void createDatabase(const QString& name = QStringLiteral("zy_sos.db"))
    {
        SqliteConnection c(dir.file(name), true);
        c.open();
        installMissingTables(c, SqlDialect::Sqlite);
        // Two rows, with values that are neither 0 nor 1, let nodeStamp see that the stamp reaches
        // every row and that the value found afterwards was written by the service.
        c.execute(QStringLiteral("insert into sys_netnode (sp_ver) values (7)"));
        c.execute(QStringLiteral("insert into sys_netnode (sp_ver) values (8)"));
    }

    // Runs statements on the database file beside the service.
    void sql(const QString& statement, const QString& name = QStringLiteral("zy_sos.db"))
    {
        // A separate plain connection, not a ProbeConnection, so what a test does to the database
        // never appears among the service's statements and is not touched by a simulated loss.
        SqliteConnection c(dir.file(name), false);
        c.open();
        c.execute(statement);
    }
    qint64 count(const QString& select)
    {
        SqliteConnection c(dir.file(QStringLiteral("zy_sos.db")), false);
        c.open();
        // Reads the first column of the first row, so the select must return at least one row. A
        // count(*) does so even on an empty table.
        return c.query(select).rows().at(0).at(0).asInteger();
    }

    // An open bill on the standard hour plan, started two hours before the timeline.
    void openBill()
    {
        // The plan and both rows for B1 go in together, so a pass finds complete data. Tests then
        // look for rows with kd_code B1 in cm_zd_mxb as the proof that a pass really billed.
        sql(test::insertPlanStatement(test::standardHourPlan()));
        sql(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('B1',0)"));
        sql(QStringLiteral("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime) values "
                           "('B1','A','BM1','2026-12-13 12:00:00','2026-12-13 12:00:00')"));
    }

    // Kept apart from start so that a test can step in between construction and FormCreate:
    // missingSettingsStopConnecting removes system.ini there and formCreate presets the page
    // offset.
    void build(bool autoStart = false)
    {
        ServiceHostOptions options;
        options.registerAutoStart = autoStart;
        options.autoStart = [this](const QString& path) {
            // The path is noted before the refusal is thrown, so a refused registration still
            // counts as one attempt.
            autoStartPaths << path;
            if (autoStartRefused)
                throw Failure(QStringLiteral("Failed to set data for 'brennic_server'"));
        };
        options.clock = &timers.clock();
        options.timers = &timers;
        options.serviceManager = &services;
        const AppDirectory appDir = dir.appDirectory();
        // Every connection the host makes goes through here and gets the next generation number.
        // OpenMode::Existing makes a missing file an error instead of a new empty database, which
        // the retry tests depend on.
        options.connectionFactory = [this, appDir](const ConnectionSettings& settings) {
            return std::make_unique<ProbeConnection>(createConnection(settings, appDir, OpenMode::Existing), probe);
        };
        // The signals can be connected only once the host exists, so whatever it might log while
        // being constructed is not in these lists. The options are moved from and must not be used
        // below this line.
        host = std::make_unique<ServiceHost>(appDir, errorBox, std::move(options));
        // The emitting object is also the context of the lambda, so the connection ends with it
        // when a test resets the host while the harness lives on.
        QObject::connect(&host->log(), &ServiceLog::lineAppended, &host->log(),
                         [this](const QString& line) { log.append({timers.elapsedMs(), line}); });
        QObject::connect(&cycle(), &ServiceCycle::hideRequested, &cycle(),
                         [this] { hides.append(timers.elapsedMs()); });
        QObject::connect(&cycle(), &ServiceCycle::databaseLabelVisibleChanged, &cycle(),
                         [this](bool visible) { labels.append(visible); });
        QObject::connect(&cycle(), &ServiceCycle::billingPassCompleted, &cycle(),
                         [this] { completedPasses.append(timers.elapsedMs()); });
    }

    // Created and shown at the start of the timeline, as the programs do.
    void start(bool autoStart = false)
    {
        build(autoStart);
        // FormCreate registers the autostart and clears the page offset; FormShow opens the port,
        // sees to the task service and starts the hide timer. The programs call them in this
        // order, and nothing is connected until the timeline moves.
        cycle().FormCreate();
        cycle().FormShow();
    }

    // Valid only between build and the reset or end of the host, because it dereferences host
    // unchecked.
    ServiceCycle& cycle() { return host->cycle(); }

    QStringList lines() const
    {
        QStringList out;
        for (const Timed& t : log)
            out << t.text;
        return out;
    }
    // Compares the whole line, so a message with extra text around it is not counted.
    // statementTimes below matches only the beginning.
    QList<qint64> timesOf(const QString& line) const
    {
        QList<qint64> out;
        for (const Timed& t : log)
            if (t.text == line)
                out << t.at;
        return out;
    }
    QList<qint64> statementTimes(const QString& start) const
    {
        QList<qint64> out;
        for (const Timed& t : probe.statements)
            if (t.text.startsWith(start))
                out << t.at;
        return out;
    }
    // Times of passes begun, whether or not they succeeded. completedPasses holds only those that
    // ran to the end, and comparing the two lists shows which failed.
    QList<qint64> passTimes() const { return statementTimes(kStartOfPass); }

    TempAppDir dir;
    // Each harness picks its own port, so two services in one test do not compete for it.
    quint16 port = freeUdpPort();
    VirtualTimers timers;
    FakeServiceManager services;
    RecordingErrorBox errorBox;
    ConnectionProbe probe;
    QStringList autoStartPaths;
    bool autoStartRefused = false;
    // Declared after the directory, timers, service manager, error box and probe it uses, so that
    // it is destroyed before them. secondServiceStandsByAndTakesOver resets it early to end a
    // service.
    std::unique_ptr<ServiceHost> host;
    QList<Timed> log;
    QList<qint64> hides;
    QList<bool> labels;
    QList<qint64> completedPasses;
};

// Two services on one database, each on its own timeline, moved on together in half seconds.
void advanceBoth(Harness& first, Harness& second, qint64 to)
{
    // The timers in these tests fire at half seconds, such as 10'500 or 60'500, so steps of 500
    // bring both services to a shared instant before either goes past it. Moving one all the way
    // first would let it bill in a future the other has not reached. Within a step the first
    // argument goes first, which decides who gets the lease when both tick together.
    for (qint64 t = std::max(first.timers.elapsedMs(), second.timers.elapsedMs()); t <= to; t += 500) {
        first.timers.advanceTo(t);
        second.timers.advanceTo(t);
    }
    // Covers a target that is not a whole number of steps from the start; otherwise these two
    // calls move nothing.
    first.timers.advanceTo(to);
    second.timers.advanceTo(to);
}

// Expected times of a regular timer, with last included if a step lands on it. every(20'500,
// 10'000, 55'000) gives 20'500, 30'500, 40'500 and 50'500.
QList<qint64> every(qint64 first, qint64 step, qint64 last)
{
    QList<qint64> out;
    for (qint64 t = first; t <= last; t += step)
        out << t;
    return out;
}

}  // namespace

// The tests share one timetable. Show is at 0, the hide step at 500, the first connection attempt
// at 10'500 and the first update tick at 20'500. Update ticks then come every 10 seconds, and
// every fourth one bills, so passes are 40 seconds apart. After a loss or a late connection the
// same intervals are counted from that moment. Expected numbers elsewhere in the class follow from
// this.
class TestServiceCycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalStart()
    {
        Harness h;
        QVERIFY(h.port != 0);
        h.writeIni();
        h.createDatabase();
        h.openBill();
        h.start();

        // Both lines belong to FormShow and are there before any timer has fired. With no task
        // executable in the directory, the service reports that it is not installed and goes on.
        QCOMPARE(h.lines(), (QStringList{kListening, kNotInstalled}));
        QVERIFY(h.host->discovery().isActive());
        QCOMPARE(h.host->discovery().boundPort(), h.port);
        QVERIFY(h.cycle().Timer_Hide().isActive());
        QVERIFY(!h.cycle().Timer_Conn().isActive());
        QVERIFY(!h.cycle().IsConnected());

        h.timers.advanceTo(500);
        QCOMPARE(h.hides, QList<qint64>{500});
        QVERIFY(!h.cycle().Timer_Hide().isActive());
        QVERIFY(h.cycle().Timer_Conn().isActive());

        // One millisecond before the first update tick: the service has been connected for almost
        // ten seconds, yet nothing is billed, which shows that connecting alone does not start a
        // pass.
        h.timers.advanceTo(20'499);
        QCOMPARE(h.timesOf(kConnected), QList<qint64>{10'500});
        QVERIFY(h.cycle().IsConnected());
        QVERIFY(h.cycle().Timer_Update().isActive());
        QVERIFY(!h.cycle().Timer_Conn().isActive());
        // One signal, with false, because system.ini names no server with a comma; see
        // connectedLineAndLabel.
        QCOMPARE(h.labels, QList<bool>{false});
        QVERIFY(h.passTimes().isEmpty());
        QCOMPARE(h.count(QStringLiteral("select count(*) from cm_zd_mxb")), 0);

        h.timers.advanceTo(20'500);
        QCOMPARE(h.passTimes(), QList<qint64>{20'500});
        QCOMPARE(h.cycle().UpdateCount(), 1);
        QVERIFY(h.count(QStringLiteral("select count(*) from cm_zd_mxb where kd_code='B1'")) > 0);

        // Counts 1, 2 and 3 do nothing; the count after 3 is 0 and bills again.
        h.timers.advanceTo(30'500);
        // The pass at 20'500 left the count at 1. The tick at 30'500 makes it 2, 40'500 makes it 3
        // and 50'500 takes it back to 0, so the next pass falls on 60'500.
        QCOMPARE(h.cycle().UpdateCount(), 2);
        h.timers.advanceTo(50'500);
        QCOMPARE(h.cycle().UpdateCount(), 0);
        h.timers.advanceTo(200'000);
        QCOMPARE(h.passTimes(), every(20'500, 40'000, 200'000));
        // Virtual time stands still while a pass runs, so a successful pass begins and completes
        // at the same millisecond.
        QCOMPARE(h.completedPasses, h.passTimes());
        QCOMPARE(h.timesOf(kConnected).size(), 1);
        QCOMPARE(h.hides.size(), 1);
        QCOMPARE(h.lines().mid(0, 3), (QStringList{kListening, kNotInstalled, kConnected}));
        // Still the three start-up lines: successful passes write nothing to the service log.
        QCOMPARE(h.lines().size(), 3);
    }

    void unreachableDatabaseRetriesEveryTenSeconds()
    {
        Harness h;
        h.writeIni(QStringLiteral("missing.db"));
        h.start();
        h.timers.advanceTo(65'000);

        QCOMPARE(h.timesOf(kConnectFailed), every(10'500, 10'000, 65'000));
        // Two lines from showing the service and six failed attempts, from 10'500 to 60'500.
        QCOMPARE(h.lines().size(), 2 + 6);
        QVERIFY(!h.cycle().IsConnected());
        QVERIFY(!h.cycle().Timer_Update().isActive());
        QVERIFY(h.cycle().Timer_Conn().isActive());
        QVERIFY(h.passTimes().isEmpty());
        // The attempt fails while opening, before any statement is sent. Even the node stamp is
        // written only on an open connection.
        QVERIFY(h.probe.statements.isEmpty());
        QVERIFY(h.errorBox.shown.isEmpty());
        // Retrying must not create the file, since an empty database would then look like a
        // successful connection.
        QVERIFY(!QFile::exists(h.dir.file(QStringLiteral("missing.db"))));
    }

    void databaseComingBackIsConnectedAtTheNextAttempt()
    {
        Harness h;
        h.writeIni();
        h.start();
        h.timers.advanceTo(25'000);
        QCOMPARE(h.timesOf(kConnectFailed), (QList<qint64>{10'500, 20'500}));

        // The database appears at 25'000, between two attempts, so the one at 30'500 is the first
        // that can succeed.
        h.createDatabase();
        h.openBill();
        h.timers.advanceTo(100'000);
        QCOMPARE(h.timesOf(kConnectFailed).size(), 2);
        QCOMPARE(h.timesOf(kConnected), QList<qint64>{30'500});
        QVERIFY(h.cycle().IsConnected());
        // The billing rhythm starts from the connection, not from the start of the service: the
        // first tick comes ten seconds after 30'500 and the next pass 40 seconds later.
        QCOMPARE(h.passTimes(), (QList<qint64>{40'500, 80'500}));
        QVERIFY(h.count(QStringLiteral("select count(*) from cm_zd_mxb where kd_code='B1'")) > 0);
    }

    // A corrected system.ini takes effect at the next attempt, without a restart.
    void correctedSettingsTakeEffectAtTheNextAttempt()
    {
        Harness h;
        h.createDatabase();
        h.writeIni(QStringLiteral("wrong.db"));
        h.start();
        h.timers.advanceTo(15'000);
        QCOMPARE(h.timesOf(kConnectFailed), QList<qint64>{10'500});
        // The file is replaced while the service waits between attempts, so connecting at 20'500
        // proves that the settings are read anew for each attempt.
        h.writeIni();
        h.timers.advanceTo(25'000);
        QCOMPARE(h.timesOf(kConnected), QList<qint64>{20'500});
    }

    // Lost under a connected service, the connection is opened again and billing resumes;
    // without that the pass would fail every 10 seconds for the rest of the run.
    void connectionLostWhileConnectedReconnects()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.openBill();
        h.start();
        h.timers.advanceTo(55'000);
        QCOMPARE(h.passTimes(), QList<qint64>{20'500});

        // At 55'000 the ticks up to 50'500 have brought the count back to 0. The next tick is a
        // billing one, and its first statement is what meets the loss at 60'500.
        h.probe.loseOpenConnections();
        h.timers.advanceTo(60'500);
        QCOMPARE(h.timesOf(kLostText), QList<qint64>{60'500});
        QVERIFY(!h.cycle().IsConnected());
        QVERIFY(!h.cycle().Timer_Update().isActive());
        QVERIFY(h.cycle().Timer_Conn().isActive());
        QCOMPARE(h.cycle().UpdateCount(), 0);

        h.timers.advanceTo(130'000);
        QCOMPARE(h.timesOf(kConnected), (QList<qint64>{10'500, 70'500}));
        QVERIFY(h.cycle().IsConnected());
        // The count was kept at 0, so the first tick after the reconnection bills.
        QCOMPARE(h.passTimes(), (QList<qint64>{20'500, 60'500, 80'500, 120'500}));
        QCOMPARE(h.timesOf(kLostText).size(), 1);
        // The node stamp is written again on the new connection, not only at the first one.
        QCOMPARE(h.statementTimes(kStamp0), (QList<qint64>{10'500, 70'500}));
    }

    // A pass that fails for another reason is retried every 10 seconds on the same
    // connection, without advancing the count, until one completes.
    void failingPassIsRetriedWithoutReconnecting()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.openBill();
        // With the table renamed the pass fails for a reason that has nothing to do with the
        // connection, so the service must stay connected and keep its update timer.
        h.sql(QStringLiteral("alter table cm_zd_kdb rename to cm_zd_kdb_away"));
        h.start();
        h.timers.advanceTo(55'000);

        const QList<qint64> failures = every(20'500, 10'000, 55'000);
        QCOMPARE(h.passTimes(), failures);
        // Three start-up lines and exactly one more for each of the four failed passes.
        QCOMPARE(h.log.size(), 3 + failures.size());
        for (const Timed& t : h.log.mid(3))
            QVERIFY2(t.text.contains(QStringLiteral("cm_zd_kdb")), qPrintable(t.text));
        QCOMPARE(h.cycle().UpdateCount(), 0);
        QVERIFY(h.cycle().IsConnected());
        QVERIFY(h.cycle().Timer_Update().isActive());
        QCOMPARE(h.timesOf(kConnected).size(), 1);

        h.sql(QStringLiteral("alter table cm_zd_kdb_away rename to cm_zd_kdb"));
        h.timers.advanceTo(140'000);
        // The repair at 55'000 takes effect at 60'500, the very next tick. From there the usual 40
        // seconds apply, giving 100'500.
        QCOMPARE(h.passTimes(), (failures + QList<qint64>{60'500, 100'500}));
        QCOMPARE(h.completedPasses, (QList<qint64>{60'500, 100'500}));
        QCOMPARE(h.log.size(), 3 + failures.size());
        QVERIFY(h.count(QStringLiteral("select count(*) from cm_zd_mxb where kd_code='B1'")) > 0);
    }

    // The page query fails (a column renamed away): the log receives the database's words and
    // "连接已断开!" every 10 seconds, and the service stays connected on its one connection.
    // Once the column is back, the next tick bills and the 40-second rhythm resumes.
    void unreadablePageIsRetriedWithoutReconnecting()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.openBill();
        h.sql(QStringLiteral("alter table cm_zd_jfb rename column jf_zt to jf_zt_away"));
        h.start();
        h.timers.advanceTo(55'000);

        const QList<qint64> failures = every(20'500, 10'000, 55'000);
        // Each failed tick logs two lines, this one and the database's own message. The same text
        // given to RouteException would cause a reconnect, as routerTexts shows, but in this case
        // it must only be logged.
        QCOMPARE(h.timesOf(kDisconnected), failures);
        QCOMPARE(h.timesOf(QStringLiteral("no such column: jf_zt")), failures);
        QCOMPARE(h.cycle().UpdateCount(), 0);
        QVERIFY(h.cycle().IsConnected());
        QVERIFY(h.cycle().Timer_Update().isActive());
        QVERIFY(!h.cycle().Timer_Conn().isActive());
        QCOMPARE(h.timesOf(kConnected), QList<qint64>{10'500});

        h.sql(QStringLiteral("alter table cm_zd_jfb rename column jf_zt_away to jf_zt"));
        h.timers.advanceTo(140'000);
        QCOMPARE(h.completedPasses, (QList<qint64>{60'500, 100'500}));
        QCOMPARE(h.timesOf(kDisconnected), failures);
        QCOMPARE(h.timesOf(kConnected), QList<qint64>{10'500});
        // A single stamp in 140 seconds confirms that no second connection was made unnoticed.
        QCOMPARE(h.statementTimes(kStamp0), QList<qint64>{10'500});
        QVERIFY(h.count(QStringLiteral("select count(*) from cm_zd_mxb where kd_code='B1'")) > 0);
    }

    void routerTexts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reconnects");
        // Only four exact texts cause a reconnect. The rows from "full-width mark" on differ by
        // one character, a blank or a prefix, or are unrelated, and must only be logged.
        QTest::newRow("connect failed") << kConnectFailed << true;
        QTest::newRow("disconnected") << kDisconnected << true;
        QTest::newRow("failed with stop") << QStringLiteral("连接失败.") << true;
        QTest::newRow("failed") << QStringLiteral("连接失败") << true;
        QTest::newRow("full-width mark") << QStringLiteral("连接已断开！") << false;
        QTest::newRow("trailing blank") << QStringLiteral("连接失败 ") << false;
        QTest::newRow("containing") << QStringLiteral("错误: 连接失败") << false;
        QTest::newRow("other") << QStringLiteral("no such table: sys_netnode") << false;
    }

    void routerTexts()
    {
        QFETCH(QString, message);
        QFETCH(bool, reconnects);
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.start();
        h.timers.advanceTo(15'000);
        QVERIFY(h.cycle().IsConnected());

        // Hands in the text directly, as though a running step had failed with it, while the
        // service is connected and idle at 15'000.
        h.cycle().RouteException(message);
        QCOMPARE(h.lines().last(), message);
        QCOMPARE(h.cycle().IsConnected(), !reconnects);
        QCOMPARE(h.cycle().Timer_Conn().isActive(), reconnects);
        QCOMPARE(h.cycle().Timer_Update().isActive(), !reconnects);

        h.timers.advanceTo(40'000);
        // The connect timer starts anew when the connection is dropped, so the second connection
        // comes at 15'000 plus 10'000. It does not follow the earlier 10'500 rhythm.
        QCOMPARE(h.timesOf(kConnected), (reconnects ? QList<qint64>{10'500, 25'000} : QList<qint64>{10'500}));
        // Every connect writes the node stamp once.
        QCOMPARE(h.statementTimes(kStamp0), h.timesOf(kConnected));
        QVERIFY(h.cycle().IsConnected());
    }

    void connectedLineAndLabel_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("label");
        QTest::newRow("default") << QString() << kConnected << false;
        QTest::newRow("host") << QStringLiteral("srvhost") << kConnected << false;
        QTest::newRow("instance") << QStringLiteral("srvhost\\SQL2008") << kConnected << false;
        // The comma decides: any server name with one gives the MiniSQL line and a visible label,
        // even a lone comma, while a backslash instance name does not. The driver is sqlite in
        // every row, so the connection succeeds whatever the name says.
        QTest::newRow("host and port") << QStringLiteral("srvhost,1500") << kConnectedMini << true;
        QTest::newRow("comma only") << QStringLiteral(",") << kConnectedMini << true;
    }

    void connectedLineAndLabel()
    {
        QFETCH(QString, serverName);
        QFETCH(QString, line);
        QFETCH(bool, label);
        Harness h;
        h.writeIni(QStringLiteral("zy_sos.db"), serverName);
        h.createDatabase();
        h.start();
        h.timers.advanceTo(11'000);
        QCOMPARE(h.lines(), (QStringList{kListening, kNotInstalled, line}));
        QCOMPARE(h.labels, QList<bool>{label});
    }

    void nodeStamp_data()
    {
        QTest::addColumn<QString>("productLine");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<qint64>("value");
        QTest::newRow("not set") << QString() << kStamp0 << qint64(0);
        QTest::newRow("0") << QStringLiteral("0") << kStamp0 << qint64(0);
        QTest::newRow("1") << QStringLiteral("1") << kStamp1 << qint64(1);
        // Text that is not a number counts as 0 and does not stop the connection.
        QTest::newRow("unreadable") << QStringLiteral("yes") << kStamp0 << qint64(0);
    }

    // The stamp has no condition: every row of sys_netnode receives the value.
    void nodeStamp()
    {
        QFETCH(QString, productLine);
        QFETCH(QString, statement);
        QFETCH(qint64, value);
        Harness h;
        h.writeIni(QStringLiteral("zy_sos.db"), QString(), productLine);
        h.createDatabase();
        h.start();
        h.timers.advanceTo(60'000);
        // The shorter prefix catches a stamp with any value, so this shows that there was only
        // one. The next check shows that it was the expected one.
        QCOMPARE(h.statementTimes(QStringLiteral("update sys_netnode")), QList<qint64>{10'500});
        QCOMPARE(h.statementTimes(statement), QList<qint64>{10'500});
        QCOMPARE(h.count(QStringLiteral("select count(*) from sys_netnode where sp_ver=%1").arg(value)), 2);
    }

    void failingNodeStampKeepsTheServiceConnected()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.openBill();
        h.sql(QStringLiteral("drop table sys_netnode"));
        h.start();
        h.timers.advanceTo(30'000);
        QCOMPARE(h.lines().size(), 4);
        // The connected line is logged before the stamp is attempted, so the stamp's error comes
        // fourth and does not undo the connection or delay the first pass.
        QCOMPARE(h.lines().at(2), kConnected);
        QVERIFY2(h.lines().at(3).contains(QStringLiteral("sys_netnode")), qPrintable(h.lines().at(3)));
        QVERIFY(h.cycle().IsConnected());
        QCOMPARE(h.passTimes(), QList<qint64>{20'500});
    }

    void missingSettingsStopConnecting()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.build();
        // Removed only after the host was built, so the loss is met by the running service at its
        // connection attempt and not during construction.
        QVERIFY(QFile::remove(h.dir.file(QStringLiteral("system.ini"))));
        h.cycle().FormCreate();
        h.cycle().FormShow();
        h.timers.advanceTo(45'000);
        // Shown exactly once: the connect timer is stopped after this failure, so the message does
        // not return every ten seconds.
        QCOMPARE(h.errorBox.shown, QStringList{QStringLiteral("系统配置文件丢失或已破坏！")});
        QVERIFY(!h.cycle().IsConnected());
        QVERIFY(!h.cycle().Timer_Conn().isActive());
        QVERIFY(h.cycle().Timer_Update().isActive());
        // The update timer keeps running; its passes fail and are logged, nothing reconnects.
        QCOMPARE(h.timesOf(kDisconnected), every(20'500, 10'000, 45'000));
        QCOMPARE(h.cycle().UpdateCount(), 0);
    }

    void formCreate_data()
    {
        QTest::addColumn<bool>("registers");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<qint64>("offsetAfter");
        QTest::newRow("registered") << true << false << qint64(0);
        QTest::newRow("headless") << false << false << qint64(0);
        // The offset step comes after the refused registration and is skipped.
        QTest::newRow("refused") << true << true << qint64(15);
    }

    void formCreate()
    {
        QFETCH(bool, registers);
        QFETCH(bool, refused);
        QFETCH(qint64, offsetAfter);
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.autoStartRefused = refused;
        h.build(registers);
        // A value other than 0 is needed to see whether FormCreate clears the offset. Cleared it
        // reads 0; after a refused registration it is still 15.
        h.host->billing().pass.BillingPageOffset = 15;
        h.cycle().FormCreate();
        QCOMPARE(h.autoStartPaths.size(), registers ? 1 : 0);
        if (registers)
            QCOMPARE(h.autoStartPaths.first(), QCoreApplication::applicationFilePath());
        QCOMPARE(h.lines(), (refused ? QStringList{QStringLiteral("Failed to set data for 'brennic_server'")}
                                     : QStringList{}));
        QCOMPARE(h.host->billing().pass.BillingPageOffset, offsetAfter);

        // Start-up goes on either way.
        h.cycle().FormShow();
        h.timers.advanceTo(11'000);
        QCOMPARE(h.timesOf(kConnected), QList<qint64>{10'500});
    }

    void refusedAutoStartOnAFreshHostKeepsOffsetZero()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.autoStartRefused = true;
        h.start(true);
        QCOMPARE(h.lines().first(), QStringLiteral("Failed to set data for 'brennic_server'"));
        // The clearing step was skipped, but a new host already starts at 0, so billing begins on
        // the first page all the same.
        QCOMPARE(h.host->billing().pass.BillingPageOffset, 0);
    }

    void portInUseStopsTheStartUp()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        QUdpSocket holder;
        // The socket lives to the end of the test, so the port stays taken for the whole two
        // minutes.
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, h.port));
        h.start();
        // FormShow ends at the failed bind: no listening line, no look at the task service and no
        // hide timer. As the hide step is what starts the connect timer, the service never
        // connects afterwards.
        QCOMPARE(h.lines(), QStringList{kPortTaken});
        QVERIFY(!h.host->discovery().isActive());
        QVERIFY(!h.cycle().Timer_Hide().isActive());

        h.timers.advanceTo(120'000);
        QCOMPARE(h.lines(), QStringList{kPortTaken});
        QVERIFY(h.hides.isEmpty());
        QVERIFY(!h.cycle().IsConnected());
        QVERIFY(h.probe.statements.isEmpty());
        QVERIFY(h.services.services.empty());
    }

    void showRunsOnce()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.start();
        h.timers.advanceTo(15'000);
        // A second show while running must be ignored. Otherwise the listening and task service
        // lines would appear again at 15'000 and another hide would follow 500 ms later.
        h.cycle().FormShow();
        h.timers.advanceTo(30'000);
        QCOMPARE(h.timesOf(kListening), QList<qint64>{0});
        QCOMPARE(h.timesOf(kNotInstalled), QList<qint64>{0});
        QCOMPARE(h.hides, QList<qint64>{500});
        QCOMPARE(h.timesOf(kConnected), QList<qint64>{10'500});
    }

    void taskServiceAtShow_data()
    {
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("installedState");  // 0: not installed
        QTest::addColumn<QStringList>("lines");
        const QString name = QStringLiteral("[TolvaneTaskSvr] ");
        QTest::newRow("not installed, executable present")
            << true << 0
            << QStringList{kNotInstalled, name + QStringLiteral("定时任务服务安装成功"),
                           name + QStringLiteral("定时任务服务启动成功")};
        QTest::newRow("not installed, no executable") << false << 0 << QStringList{kNotInstalled};
        QTest::newRow("running") << true << 4 << QStringList{kRunning};
        // The service exists but is stopped, and an executable lies beside the program. The
        // service then tries to install it, which the fake manager refuses because the name is
        // taken, and both steps are reported as failed.
        QTest::newRow("stopped")
            << true << 1
            << QStringList{name + QStringLiteral("定时任务停止"), name + QStringLiteral("定时任务服务安装失败"),
                           name + QStringLiteral("定时任务服务启动失败")};
        // Any state besides stopped and running is logged as a bare "Wait" without the service
        // name, followed by the same two failures.
        QTest::newRow("pending")
            << true << 2
            << QStringList{QStringLiteral("Wait"), name + QStringLiteral("定时任务服务安装失败"),
                           name + QStringLiteral("定时任务服务启动失败")};
    }

    void taskServiceAtShow()
    {
        QFETCH(bool, executable);
        QFETCH(int, installedState);
        QFETCH(QStringList, lines);
        Harness h;
        h.writeIni();
        h.createDatabase();
        const QString exe = h.dir.file(QStringLiteral("TolvTaskSvr"));
        // The file only has to exist. Its content is never run, because the fake manager starts a
        // service by changing a number.
        if (executable)
            h.dir.write(QStringLiteral("TolvTaskSvr"), "#!/bin/sh\n");
        if (installedState != 0)
            h.services.services["TolvaneTaskSvr"] = {"elsewhere", std::uint32_t(installedState)};
        h.start();
        QCOMPARE(h.lines(), QStringList{kListening} + lines);
        if (executable && installedState == 0) {
            // The service is installed under TolvaneTaskSvr, while the executable it points to is
            // named TolvTaskSvr; the two names are easily confused.
            QCOMPARE(h.services.services.at("TolvaneTaskSvr").path, exe.toStdString());
            QCOMPARE(h.services.services.at("TolvaneTaskSvr").state, 4u);
        }
    }

    // The package's task runner has no executable in the state folder: it is started from its
    // own unit when the service finds it stopped, and stopped again at close, never removed.
    void packagedTaskRunnerStartedAtShowStoppedAtClose()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.services.services["TolvaneTaskSvr"] = {"/usr/bin/TolvTaskSvr", 1};
        h.services.packaged.insert("TolvaneTaskSvr");
        h.start();
        const QString notice = QStringLiteral(
            "[TolvaneTaskSvr] 定时任务服务由软件包安装（/lib/systemd/system/TolvaneTaskSvr.service）：只启动、停止和查询，不在此安装或卸载");
        // The notice stands between the stopped line and the successful start, and there is no
        // installation line: the service goes from state 1 to 4 with its own path unchanged.
        QCOMPARE(h.lines(), (QStringList{kListening, QStringLiteral("[TolvaneTaskSvr] 定时任务停止"), notice,
                                         QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功")}));
        QCOMPARE(h.services.services.at("TolvaneTaskSvr").state, 4u);
        QCOMPARE(h.services.services.at("TolvaneTaskSvr").path, std::string("/usr/bin/TolvTaskSvr"));

        const qsizetype before = h.log.size();
        h.cycle().FormCloseQuery();
        // Just one line at close. For a service the host installed itself a removal line follows,
        // as in closeQueryStopsAndRemovesTheTaskService.
        QCOMPARE(h.lines().mid(before), QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止")});
        QCOMPARE(h.services.services.at("TolvaneTaskSvr").state, 1u);
    }

    // A runner the administrator switched off runs elsewhere on the same database: left off,
    // said once why, whoever installed it. An enabled one that is stopped is started.
    void switchedOffTaskRunnerLeftAlone_data()
    {
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("state");
        using Kind = platform::StartSetting::Kind;
        const QString stopped = QStringLiteral("[TolvaneTaskSvr] 定时任务停止");
        const QString notice = QStringLiteral(
            "[TolvaneTaskSvr] 定时任务服务由软件包安装（/lib/systemd/system/TolvaneTaskSvr.service）：只启动、停止和查询，不在此安装或卸载");
        // The last value of each row is the expected state afterwards: 1 where the service is left
        // off and 4 where it is started. The word appears in brackets in the log line, so disabled
        // and masked can be told apart there although both have the same kind.
        QTest::newRow("packaged, disabled")
            << true << int(Kind::Disabled) << QStringLiteral("disabled")
            << QStringList{stopped, QStringLiteral("[TolvaneTaskSvr] 定时任务服务已被管理员停用（disabled），不由本程序启动")} << 1;
        QTest::newRow("packaged, masked")
            << true << int(Kind::Disabled) << QStringLiteral("masked")
            << QStringList{stopped, QStringLiteral("[TolvaneTaskSvr] 定时任务服务已被管理员停用（masked），不由本程序启动")} << 1;
        QTest::newRow("packaged, enabled") << true << int(Kind::Automatic) << QStringLiteral("enabled")
                                           << QStringList{stopped, notice, QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功")}
                                           << 4;
        QTest::newRow("own, disabled")
            << false << int(Kind::Disabled) << QStringLiteral("disabled")
            << QStringList{stopped, QStringLiteral("[TolvaneTaskSvr] 定时任务服务已被管理员停用（disabled），不由本程序启动")} << 1;
        // A masked unit no longer reads as the package's, and no executable lies beside us.
        QTest::newRow("masked, no executable")
            << false << int(Kind::Disabled) << QStringLiteral("masked")
            << QStringList{stopped, QStringLiteral("[TolvaneTaskSvr] 定时任务服务已被管理员停用（masked），不由本程序启动")} << 1;
    }
    void switchedOffTaskRunnerLeftAlone()
    {
        QFETCH(bool, packaged);
        QFETCH(int, kind);
        QFETCH(QString, word);
        QFETCH(QStringList, lines);
        QFETCH(int, state);
        Harness h;
        h.writeIni();
        h.createDatabase();
        // Only the "own, disabled" row gets an executable. It shows that a disabled service is
        // left alone even when there is something to install and start.
        if (!packaged && word != u"masked")
            h.dir.write(QStringLiteral("TolvTaskSvr"), "#!/bin/sh\n");
        h.services.services["TolvaneTaskSvr"] = {"/usr/bin/TolvTaskSvr", 1};
        if (packaged)
            h.services.packaged.insert("TolvaneTaskSvr");
        // Has to be set before start, because the service asks for the setting during FormShow.
        h.services.startSettings["TolvaneTaskSvr"] = {platform::StartSetting::Kind(kind), word.toStdString()};
        h.start();
        QCOMPARE(h.lines(), QStringList{kListening} + lines);
        QCOMPARE(h.services.services.at("TolvaneTaskSvr").state, std::uint32_t(state));
    }

    void closeQueryStopsAndRemovesTheTaskService()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.dir.write(QStringLiteral("TolvTaskSvr"), "#!/bin/sh\n");
        h.start();
        QCOMPARE(h.services.services.size(), size_t(1));
        h.timers.advanceTo(15'000);
        // Remembers how long the log was, so the checks below see only what closing added.
        const qsizetype before = h.log.size();

        h.cycle().FormCloseQuery();
        // The order matters: the service is stopped first and removed second.
        QCOMPARE(h.lines().mid(before), (QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止"),
                                                     QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务成功")}));
        QVERIFY(h.services.services.empty());

        // Not installed: both steps report their failure.
        h.cycle().FormCloseQuery();
        // Skips the two lines of the first close. Closing again finds nothing installed, and each
        // step reports its failure with code 0 instead of throwing.
        QCOMPARE(h.lines().mid(before + 2),
                 (QStringList{QStringLiteral("[TolvaneTaskSvr] 停止定时任务服务失败，代码：0"),
                              QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务失败，代码：0")}));
    }

    void hideStepStartsTheUpdateServer_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("present") << true;
        QTest::newRow("no Update folder") << false;
    }

    void hideStepStartsTheUpdateServer()
    {
        QFETCH(bool, present);
        Harness h;
        h.writeIni();
        h.createDatabase();
        const QString marker = h.dir.file(QStringLiteral("server-started"));
        if (present) {
            // The script leaves a file behind when it runs, the only sign the test can see that
            // the program was really started. The quotes keep a directory name with blanks in one
            // piece.
            h.dir.write(QStringLiteral("Update/Server"), "#!/bin/sh\necho started > '" + marker.toUtf8() + "'\n");
            // Without the execute permission the system would refuse to start the script.
            QFile::setPermissions(h.dir.file(QStringLiteral("Update/Server")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        h.start();
        h.timers.advanceTo(499);
        QVERIFY(h.hides.isEmpty());
        h.timers.advanceTo(500);
        QCOMPARE(h.hides, QList<qint64>{500});
        // The script is a real process and runs in real time, which the virtual timeline does not
        // control, so the test has to wait for it here.
        if (present)
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30'000);
        else
            QVERIFY(!QFile::exists(h.dir.file(QStringLiteral("Update"))));
        // The connect timer must be running in both rows: a missing update server does not hold up
        // the connection.
        QVERIFY(h.cycle().Timer_Conn().isActive());
    }

    // Every line of the service log also goes to the day's file, stamped (written in batches:
    // at the latest when the log is asked to flush).
    void serviceLogFile()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        h.start();
        h.timers.advanceTo(11'000);
        // Lines are written in batches, so without this the file could still lack some of them
        // when it is read.
        h.host->log().flush();
        const QByteArray text = h.dir.read(QStringLiteral("ServiceLog/log20261213.log"));
        // The stamps come from the virtual clock in whole seconds, so the connection at 10'500 ms
        // is written as 14:00:10. The date in the file name comes from the same clock.
        QCOMPARE(QString::fromUtf8(text),
                 QStringLiteral("2026-12-13 14:00:00 %1\n2026-12-13 14:00:00 %2\n2026-12-13 14:00:10 %3\n")
                     .arg(kListening, kNotInstalled, kConnected));
    }

    // A log folder that cannot be made loses the lines, never the service.
    void unwritableServiceLogIsIgnored()
    {
        Harness h;
        h.writeIni();
        h.createDatabase();
        // A plain file under the folder's name makes creating the folder impossible without
        // depending on access rights.
        h.dir.write(QStringLiteral("ServiceLog"), "a file where the folder would be");
        h.start();
        h.timers.advanceTo(25'000);
        QCOMPARE(h.timesOf(kConnected), QList<qint64>{10'500});
        QCOMPARE(h.passTimes(), QList<qint64>{20'500});
    }
    // Two services on one database: the first bills, the second stands by and says once who
    // bills. When the first ends, the second takes over at its next tick and bills at once, not
    // at its own turn in the cycle.
    void secondServiceStandsByAndTakesOver()
    {
        Harness first;
        first.writeIni();
        first.createDatabase();
        first.openBill();
        first.start();
        Harness second;
        // The second service has its own directory, settings and port and shares only the database
        // file, given by its full path.
        second.writeIni(first.dir.file(QStringLiteral("zy_sos.db")));
        second.start();
        QSignalSpy roles(&second.cycle(), &ServiceCycle::billingRoleChanged);

        advanceBoth(first, second, 65'000);
        // Both services tick at 20'500, and advanceBoth moves the first one ahead, so it takes the
        // lease and the second finds it held.
        QCOMPARE(first.passTimes(), (QList<qint64>{20'500, 60'500}));
        QCOMPARE(first.host->billingLease().role(), BillingRole::Billing);
        QVERIFY(second.passTimes().isEmpty());
        QCOMPARE(second.host->billingLease().role(), BillingRole::StandingBy);
        QCOMPARE(second.timesOf(standingByLine(QStringLiteral("2026-12-13 14:00:20"))), QList<qint64>{20'500});
        QCOMPARE(second.lines(), (QStringList{kListening, kNotInstalled, kConnected,
                                              standingByLine(QStringLiteral("2026-12-13 14:00:20"))}));
        // One change for standing by, although the second service ticked several times in between.
        // The takeover below makes it two.
        QCOMPARE(roles.size(), 1);

        // Ended between two of the second's turns (its next would come at 100 500).
        first.host.reset();
        second.timers.advanceTo(150'000);
        QCOMPARE(second.timesOf(kTookOver), QList<qint64>{70'500});
        QCOMPARE(second.passTimes(), (QList<qint64>{70'500, 110'500}));
        QCOMPARE(second.host->billingLease().role(), BillingRole::Billing);
        QCOMPARE(roles.size(), 2);
        QCOMPARE(second.lines().size(), 5);
    }

    // A service that loses its database lets go of billing: the one standing by takes over;
    // reconnected, the first stands by in turn.
    void lostConnectionHandsBillingOver()
    {
        Harness first;
        first.writeIni();
        first.createDatabase();
        first.openBill();
        first.start();
        Harness second;
        second.writeIni(first.dir.file(QStringLiteral("zy_sos.db")));
        second.start();
        advanceBoth(first, second, 55'000);
        QCOMPARE(first.passTimes(), QList<qint64>{20'500});
        QVERIFY(second.passTimes().isEmpty());

        // Only the first service's connections fail. The second has a probe of its own and goes on
        // working with the same file.
        first.probe.loseOpenConnections();
        advanceBoth(first, second, 120'000);
        QCOMPARE(first.timesOf(kLostText), QList<qint64>{60'500});
        // The handover happens within one instant: the first service fails and lets go at 60'500,
        // and the second, moved after it in the same step, finds the lease free at its own tick.
        QCOMPARE(second.timesOf(kTookOver), QList<qint64>{60'500});
        QCOMPARE(second.passTimes(), (QList<qint64>{60'500, 100'500}));
        // Reconnected at 70 500, the first finds the lease taken at its next turn.
        QCOMPARE(first.timesOf(kConnected), (QList<qint64>{10'500, 70'500}));
        // 60'500 is the pass that met the lost connection, not a completed one. No other follows,
        // so the two services do not both bill after the reconnection.
        QCOMPARE(first.passTimes(), (QList<qint64>{20'500, 60'500}));
        // The line names the second service's start, 60'500 ms or 14:01:00, and appears at the
        // first tick after the reconnection at 70'500.
        QCOMPARE(first.timesOf(standingByLine(QStringLiteral("2026-12-13 14:01:00"))), QList<qint64>{80'500});
        QCOMPARE(first.host->billingLease().role(), BillingRole::StandingBy);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop and the application path
// and process id used above, without needing a display.
QTEST_GUILESS_MAIN(TestServiceCycle)
#include "tst_service_cycle.moc"
