// The rules that turn the service cycle's signals into warnings for the front desk: the
// cycle's own signals on a hand-set clock, and the real cycle of a service host on a virtual
// timeline over real SQLite files.
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "host/service_alerts.h"
#include "host/service_cycle.h"
#include "host/service_host.h"
#include "platform/service_manager.h"
#include "shared/clock.h"
#include "shared/error_box.h"
#include "support/plan_rows.h"
#include "support/temp_app_dir.h"
#include "support/virtual_timers.h"

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace bathsrv;
using bathsrv::test::TempAppDir;
using bathsrv::test::VirtualTimers;

namespace {

// The wording is written out here and not taken from ServiceAlerts, so a changed text fails the
// tests. The numbers in it match the limits that rules() checks: three failures in a row and one
// minute.
const QString kBillingFailing = QStringLiteral("自动计费已连续3次失败，房间费可能没有计入，请检查数据库。");
const QString kBillingBack = QStringLiteral("自动计费已恢复正常。");
const QString kUnreachable = QStringLiteral("无法连接数据库已超过1分钟，自动计费已暂停，请检查数据库服务器。");
const QString kReachable = QStringLiteral("数据库已重新连接，自动计费继续进行。");

// A machine without the task service: the show step only reads its state.
class NoServices final : public platform::ServiceManager {
public:
    // The manager opens with a nonzero handle while opening or creating a service gives 0, so what
    // is absent is the service and not the manager.
    platform::ServiceHandle openManager() override { return 1; }
    platform::ServiceHandle createService(platform::ServiceHandle, const std::string&, const std::string&,
                                          const std::string&) override
    {
        return 0;
    }
    platform::ServiceHandle openService(platform::ServiceHandle, const std::string&) override { return 0; }
    bool startService(platform::ServiceHandle) override { return false; }
    bool stopService(platform::ServiceHandle) override { return false; }
    bool deleteService(platform::ServiceHandle) override { return false; }
    // Leaves the state argument untouched, so only the returned false carries meaning.
    bool queryState(platform::ServiceHandle, std::uint32_t&) override { return false; }
    void closeHandle(platform::ServiceHandle) override {}
};

// Keeps the message texts in place of showing them, so a test can check that none came up.
class SilentErrorBox final : public ErrorBox {
public:
    void show(const QString& text, const QString&) override { shown << text; }
    QStringList shown;
};

// Steps of a case, written as one line of words.
QStringList words(const char* text)
{
    // Empty parts are dropped, so extra spaces do not create empty steps: "no-connect +59999
    // no-connect" gives three.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Binding to port 0 lets the system choose a free port, and the probe gives it up again on return.
// A result of 0 means that binding failed; the timeline tests check for it before they start.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

// A service host in a fresh folder, its cycle on a virtual timeline that starts at 14:00, and
// the alerts over it. Every raised and cleared alert is recorded as "+text" or "-text" with the
// timeline's millisecond.
class Harness {
public:
    // Recorded milliseconds count from this moment, so an event at 70500 happened at 14:01:10.5.
    Harness() : timers(DayTime::fromDateAndTime(QDate(2026, 12, 13), QTime(14, 0))) {}

    // Has to run before start(). The database name is the file that createDatabase() and sql()
    // open in the same folder.
    void writeIni(const QString& database)
    {
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=sqlite\r\ndatabase=" + database.toUtf8()
                                                    + "\r\nudpport=" + QByteArray::number(port) + "\r\n");
    }
    void createDatabase()
    {
        SqliteConnection c(dir.file(QStringLiteral("zy_sos.db")), true);
        c.open();
        installMissingTables(c, SqlDialect::Sqlite);
    }
    void sql(const QString& statement)
    {
        // Uses a connection of its own, so a test can change the file from outside while the
        // host's cycle is under way.
        SqliteConnection c(dir.file(QStringLiteral("zy_sos.db")), false);
        c.open();
        c.execute(statement);
    }

    // Makes the host and its alerts without starting the cycle. Tests that emit the cycle's
    // signals themselves stop here, so no real step mixes with theirs.
    void build()
    {
        ServiceHostOptions options;
        options.registerAutoStart = false;
        // Clock and timers come from the same virtual timeline, so moving it forward fires the
        // timers and changes the time the alerts read together.
        options.clock = &timers.clock();
        options.timers = &timers;
        options.serviceManager = &services;
        host = std::make_unique<ServiceHost>(dir.appDirectory(), errorBox, std::move(options));
        alerts = std::make_unique<ServiceAlerts>(host->cycle(), timers.clock());
        QObject::connect(alerts.get(), &ServiceAlerts::raised, alerts.get(),
                         [this](ServiceAlerts::Alert, const QString& text) { record(QLatin1Char('+') + text); });
        QObject::connect(alerts.get(), &ServiceAlerts::cleared, alerts.get(),
                         [this](ServiceAlerts::Alert, const QString& text) { record(QLatin1Char('-') + text); });
    }
    void start()
    {
        // The alerts are connected before the cycle's first step, so none of its signals is
        // missed.
        build();
        host->cycle().FormCreate();
        host->cycle().FormShow();
    }
    void record(const QString& what) { events << QStringLiteral("%1 %2").arg(timers.elapsedMs()).arg(what); }

    TempAppDir dir;
    quint16 port = freeUdpPort();
    VirtualTimers timers;
    NoServices services;
    SilentErrorBox errorBox;
    // Declared after the timers, services and error box it is given by pointer or reference, so it
    // is destroyed before them. The alerts follow it because they are built over its cycle.
    std::unique_ptr<ServiceHost> host;
    std::unique_ptr<ServiceAlerts> alerts;
    QStringList events;
};

}  // namespace

class TestServiceAlerts final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rules_data();
    void rules();
    void clockGoingBackRestartsTheOutage();
    void statusBeforeAnyPass();
    void unreachableDatabaseOnTheTimeline();
    void failingBillingOnTheTimeline();
};

void TestServiceAlerts::initTestCase()
{
    // The process id gives this run a slot name of its own, so neither a parallel run nor a
    // running program can make it a second instance. Must be set before any host is built.
    qputenv("BATHSRV_INSTANCE_SLOT",
            QByteArrayLiteral("bathsrv-tst-service-alerts-") + QByteArray::number(QCoreApplication::applicationPid()));
}

// Each step is one signal of the cycle ("pass", "fail", "connect", "no-connect", "lost") or a
// move of the clock ("+<ms>"). Expected: the alerts raised (+) and cleared (-) in order, and
// the status lines at the end.
void TestServiceAlerts::rules_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    // The first line tells of the last completed pass, followed by one line for each active alert.
    // An unreachable database is listed before failing billing, even when billing was raised
    // first.
    QTest::addColumn<QStringList>("status");

    const QString lastPass = QStringLiteral("上次成功计费：2026-12-13 14:00:00");
    const QString noPass = QStringLiteral("上次成功计费：尚无");

    QTest::newRow("two failed passes say nothing")
        << words("fail +10000 fail") << QStringList{} << QStringList{noPass};
    QTest::newRow("the third failed pass in a row warns once")
        << words("fail fail fail fail fail") << QStringList{"+" + kBillingFailing}
        << QStringList{noPass, kBillingFailing};
    // Four failures in all, but no more than two in a row, so the limit of three is not reached.
    QTest::newRow("a completed pass between failures starts the count again")
        << words("fail fail pass fail fail") << QStringList{} << QStringList{lastPass};
    QTest::newRow("a completed pass after the warning clears it")
        << words("fail fail fail +10000 pass")
        << QStringList{"+" + kBillingFailing, "-" + kBillingBack}
        << QStringList{QStringLiteral("上次成功计费：2026-12-13 14:00:10")};
    QTest::newRow("warned again after a new run of failures")
        << words("fail fail fail pass fail fail fail")
        << QStringList{"+" + kBillingFailing, "-" + kBillingBack, "+" + kBillingFailing}
        << QStringList{lastPass, kBillingFailing};

    QTest::newRow("failed connect steps for 59.999 s say nothing")
        << words("no-connect +59999 no-connect") << QStringList{} << QStringList{noPass};
    // The step at 30 s is too early, the one at 60 s reaches the limit and warns, and the one at
    // 70 s finds the alert already active and adds nothing.
    QTest::newRow("a failed connect step a minute after the first warns")
        << words("no-connect +30000 no-connect +30000 no-connect +10000 no-connect")
        << QStringList{"+" + kUnreachable} << QStringList{noPass, kUnreachable};
    // The outage that began at 0 ends at 50 s. The failure at 70 s begins a new one of length
    // zero; counted from the old start it would have warned.
    QTest::newRow("a successful connect step ends the outage before a minute")
        << words("no-connect +50000 connect +20000 no-connect") << QStringList{}
        << QStringList{noPass};
    QTest::newRow("a successful connect step after the warning clears it")
        << words("no-connect +60000 no-connect +10000 connect")
        << QStringList{"+" + kUnreachable, "-" + kReachable} << QStringList{noPass};
    // The connection is lost at 40 s, so the failed step at 100 s is 60 s into the outage. Counted
    // from the first failed step at 70 s it would be only 30 s, and nothing would be raised.
    QTest::newRow("the outage counts from the lost connection")
        << words("connect pass +40000 lost +30000 no-connect +30000 no-connect")
        << QStringList{"+" + kUnreachable}
        << QStringList{lastPass, kUnreachable};
    QTest::newRow("a lost connection alone is no warning yet")
        << words("lost +59999 no-connect") << QStringList{} << QStringList{noPass};
    // Settings missing: no further connect step comes, the failing passes tell the time.
    QTest::newRow("failing passes after one failed connect step")
        << words("no-connect +20000 fail +10000 fail +10000 fail +20000 fail")
        << QStringList{"+" + kBillingFailing, "+" + kUnreachable}
        << QStringList{noPass, kUnreachable, kBillingFailing};
    // The first failed pass comes at 60 s and raises the outage; the third raises the billing
    // alert. Connecting clears only the outage, and the billing alert waits for a completed pass.
    QTest::newRow("both warnings cleared by connecting and billing")
        << words("no-connect +60000 fail fail fail connect pass")
        << QStringList{"+" + kUnreachable, "+" + kBillingFailing, "-" + kReachable, "-" + kBillingBack}
        << QStringList{QStringLiteral("上次成功计费：2026-12-13 14:01:00")};
}

void TestServiceAlerts::rules()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, status);

    // The harness serves only for its cycle here. Its own alerts hear the same signals but read
    // the timeline's clock, and what they record is not compared.
    Harness h;
    h.build();
    ServiceCycle& cycle = h.host->cycle();
    ManualClock clock(DayTime::fromDateAndTime(QDate(2026, 12, 13), QTime(14, 0)));
    ServiceAlerts alerts(cycle, clock);
    QStringList events;
    connect(&alerts, &ServiceAlerts::raised, this, [&events](ServiceAlerts::Alert, const QString& text) {
        events << QLatin1Char('+') + text;
    });
    connect(&alerts, &ServiceAlerts::cleared, this, [&events](ServiceAlerts::Alert, const QString& text) {
        events << QLatin1Char('-') + text;
    });
    QSignalSpy changed(&alerts, &ServiceAlerts::statusChanged);

    // Qt signals are public members, so the test can emit them for the cycle. A word that is not
    // known fails the case, so a misspelt step cannot pass unnoticed.
    for (const QString& step : steps) {
        if (step == QLatin1String("pass"))
            Q_EMIT cycle.billingPassCompleted();
        else if (step == QLatin1String("fail"))
            Q_EMIT cycle.billingPassFailed(QStringLiteral("no such table: cm_zd_kdb"));
        else if (step == QLatin1String("connect"))
            Q_EMIT cycle.connectStepFinished(true);
        else if (step == QLatin1String("no-connect"))
            Q_EMIT cycle.connectStepFinished(false);
        else if (step == QLatin1String("lost"))
            Q_EMIT cycle.disconnected();
        else if (step.startsWith(QLatin1Char('+')))
            clock.advanceMs(step.mid(1).toLongLong());
        else
            QFAIL(qPrintable(step));
    }
    QCOMPARE(events, expected);
    QCOMPARE(alerts.statusLines(), status);
    // The line about the last pass is always present, so a size of 1 means no alert, 2 means one
    // and 3 means both.
    QCOMPARE(alerts.anyActive(), status.size() > 1);
    QCOMPARE(alerts.isActive(ServiceAlerts::Alert::BillingFailing), status.contains(kBillingFailing));
    QCOMPARE(alerts.isActive(ServiceAlerts::Alert::DatabaseUnreachable), status.contains(kUnreachable));
    // Every raise, clear and completed pass told the view.
    QCOMPARE(changed.count(), events.size() + steps.count(QStringLiteral("pass")));
}

// Set back by an hour during an outage, the clock would make the outage look negative: it
// counts from the new time instead, and warns a minute after that.
void TestServiceAlerts::clockGoingBackRestartsTheOutage()
{
    Harness h;
    h.build();
    ServiceCycle& cycle = h.host->cycle();
    ManualClock clock(DayTime::fromDateAndTime(QDate(2026, 12, 13), QTime(14, 0)));
    ServiceAlerts alerts(cycle, clock);
    QSignalSpy raised(&alerts, &ServiceAlerts::raised);

    Q_EMIT cycle.connectStepFinished(false);
    // The next failed step sees a time before the outage's start and restarts it at 13:00:00. The
    // step at 13:00:50 is then too early and the one at 13:01:00 warns; with the old start kept,
    // that would have taken until 14:01:00.
    clock.set(DayTime::fromDateAndTime(QDate(2026, 12, 13), QTime(13, 0)));
    Q_EMIT cycle.connectStepFinished(false);
    clock.advanceMs(50'000);
    Q_EMIT cycle.connectStepFinished(false);
    QCOMPARE(raised.count(), 0);
    clock.advanceMs(10'000);
    Q_EMIT cycle.connectStepFinished(false);
    QCOMPARE(raised.count(), 1);
    // Argument 0 of the signal is the alert, argument 1 its text.
    QCOMPARE(raised.at(0).at(1).toString(), kUnreachable);
}

void TestServiceAlerts::statusBeforeAnyPass()
{
    Harness h;
    h.build();
    // The cycle has been built but not started, so this is the state a view finds when it asks
    // before any signal has come.
    QVERIFY(!h.alerts->anyActive());
    QVERIFY(!h.alerts->lastSuccessfulPass());
    QCOMPARE(h.alerts->statusLines(), QStringList{QStringLiteral("上次成功计费：尚无")});
    QCOMPARE(ServiceAlerts::raisedText(ServiceAlerts::Alert::BillingFailing), kBillingFailing);
    QCOMPARE(ServiceAlerts::clearedText(ServiceAlerts::Alert::BillingFailing), kBillingBack);
    QCOMPARE(ServiceAlerts::raisedText(ServiceAlerts::Alert::DatabaseUnreachable), kUnreachable);
    QCOMPARE(ServiceAlerts::clearedText(ServiceAlerts::Alert::DatabaseUnreachable), kReachable);
}

// The database file is missing: connect steps fail at 10.5 s and every 10 s after; the one at
// 70.5 s is a minute after the first. The file appears, and the next step connects.
void TestServiceAlerts::unreachableDatabaseOnTheTimeline()
{
    Harness h;
    QVERIFY(h.port != 0);
    h.writeIni(QStringLiteral("zy_sos.db"));
    h.start();
    // The last failed step before this point is at 60.5 s, only 50 s after the first, so nothing
    // may have been raised.
    h.timers.advanceTo(70'000);
    QCOMPARE(h.events, QStringList{});
    h.timers.advanceTo(75'000);
    QCOMPARE(h.events, QStringList{QStringLiteral("70500 +") + kUnreachable});
    QCOMPARE(h.alerts->statusLines(), (QStringList{QStringLiteral("上次成功计费：尚无"), kUnreachable}));

    h.createDatabase();
    // Passes follow every 10 s from 90.5 s, so stopping at 100 s leaves exactly one. Its time,
    // 14:01:30.5, is shown without the fraction.
    h.timers.advanceTo(100'000);
    QCOMPARE(h.events, (QStringList{QStringLiteral("70500 +") + kUnreachable, QStringLiteral("80500 -") + kReachable}));
    // Connected at 80.5 s, the first pass 10 s later.
    QCOMPARE(h.alerts->statusLines(), QStringList{QStringLiteral("上次成功计费：2026-12-13 14:01:30")});
    // The failed connect steps are reported through the alerts alone; no message box text was
    // produced during the outage.
    QVERIFY(h.errorBox.shown.isEmpty());
}

// A table the pass needs is gone: the passes at 20.5, 30.5 and 40.5 s fail; it comes back
// and the pass at 50.5 s completes.
void TestServiceAlerts::failingBillingOnTheTimeline()
{
    Harness h;
    QVERIFY(h.port != 0);
    h.writeIni(QStringLiteral("zy_sos.db"));
    h.createDatabase();
    h.sql(test::insertPlanStatement(test::standardHourPlan()));
    // Renamed and not dropped, so the table can come back later with its rows and definition
    // unchanged.
    h.sql(QStringLiteral("alter table cm_zd_kdb rename to cm_zd_kdb_away"));
    h.start();
    h.timers.advanceTo(40'000);
    QCOMPARE(h.events, QStringList{});
    // Only the passes at 20.5 s and 30.5 s have run by now, one short of the limit.
    QCOMPARE(h.alerts->failedPassesInRow(), 2);
    h.timers.advanceTo(45'000);
    QCOMPARE(h.events, QStringList{QStringLiteral("40500 +") + kBillingFailing});

    // Done while the host is running: the next pass has to find the table again without a restart
    // or a new connect step by the test.
    h.sql(QStringLiteral("alter table cm_zd_kdb_away rename to cm_zd_kdb"));
    h.timers.advanceTo(55'000);
    QCOMPARE(h.events,
             (QStringList{QStringLiteral("40500 +") + kBillingFailing, QStringLiteral("50500 -") + kBillingBack}));
    QCOMPARE(h.alerts->statusLines(), QStringList{QStringLiteral("上次成功计费：2026-12-13 14:00:50")});
    // The completed pass sets the count back to zero, so a new warning would again need three
    // failures in a row.
    QCOMPARE(h.alerts->failedPassesInRow(), 0);
}

QTEST_GUILESS_MAIN(TestServiceAlerts)
#include "tst_service_alerts.moc"
