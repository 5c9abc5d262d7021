// The billing lease: the lock file beside an embedded database, held and read by real processes
// (this one, and util-linux's flock(1) standing for another program), the keeper on real SQLite
// files, and the SQL Server lease's statements as sent.
#include "app/headless_error_box.h"
#include "billing/lease/billing_lease_keeper.h"
#include "billing/lease/file_billing_lease.h"
#include "billing/lease/sqlserver_billing_lease.h"
#include "db/schema_installer.h"
#include "db/service_data_module.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/clock.h"
#include "shared/failure.h"
#include "support/billing_fixture.h"
#include "support/temp_app_dir.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

#include <csignal>

#include <sys/types.h>

using namespace bathsrv;
using bathsrv::test::TempAppDir;

namespace {

LeaseHolder someone(const QString& machine, qint64 pid, const QString& since, const QString& program)
{
    return LeaseHolder{machine, pid, QDateTime::fromString(since, QStringLiteral("yyyy-MM-dd hh:mm:ss")), program};
}

// flock(1) holding the file in its own process (no child keeps the lock) until it is killed:
// another program that holds the lease and dies.
class OtherHolder final {
public:
    explicit OtherHolder(const QString& lockPath)
    {
        m_process.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), QStringLiteral("--nonblock"),
                                                   QStringLiteral("--no-fork"), lockPath,
                                                   QStringLiteral("sh"), QStringLiteral("-c"),
                                                   QStringLiteral("echo held; exec sleep 300")});
    }
    ~OtherHolder()
    {
        m_process.kill();
        m_process.waitForFinished(10'000);
    }
    bool holds() { return m_process.waitForReadyRead(30'000) && m_process.readAllStandardOutput() == "held\n"; }
    void killHard()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10'000);
    }

private:
    QProcess m_process;
};

void createDatabase(const QString& path)
{
    SqliteConnection c(path, true);
    c.open();
    installMissingTables(c, SqlDialect::Sqlite);
}

}  // namespace

class TestBillingLease : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty(), "flock (util-linux) is missing");
    }

    // One holder at a time; the other learns who it is from the note; the hold ends with its
    // holder.
    void oneHolderAtATime()
    {
        TempAppDir dir;
        const QString database = dir.file(QStringLiteral("zy_sos.db"));
        const LeaseHolder first = someone(QStringLiteral("QIANTAI-PC"), 4242, QStringLiteral("2026-12-14 18:40:02"),
                                          QStringLiteral("bathsrv --headless"));
        const LeaseHolder second = someone(QStringLiteral("SERVER"), 77, QStringLiteral("2026-12-14 18:41:00"),
                                           QStringLiteral("bathsrv bill"));

        auto a = std::make_unique<FileBillingLease>(database);
        FileBillingLease b(database);
        QVERIFY(a->take(first));
        QVERIFY(a->take(first));  // kept, not taken twice
        QVERIFY(!b.take(second));
        QCOMPARE(b.holder(), std::optional<LeaseHolder>(first));
        QCOMPARE(describeHolder(b.holder()),
                 QStringLiteral("QIANTAI-PC, process 4242 (bathsrv --headless), since 2026-12-14 18:40:02"));
        QCOMPARE(describeHolderInChinese(b.holder()),
                 QStringLiteral("QIANTAI-PC，进程 4242（bathsrv --headless），自 2026-12-14 18:40:02 起"));
        QCOMPARE(dir.read(QStringLiteral("zy_sos.db-billing.lock")),
                 QByteArray("{\"machine\":\"QIANTAI-PC\",\"process_id\":4242,\"program\":\"bathsrv --headless\","
                            "\"since\":\"2026-12-14T18:40:02\"}\n"));

        a.reset();
        QVERIFY(b.take(second));
        QCOMPARE(FileBillingLease(database).holder(), std::optional<LeaseHolder>(second));
    }

    // Another program holds the file and is killed: the lease is free at once.
    void killedHolderLeavesTheLeaseFree()
    {
        TempAppDir dir;
        const QString database = dir.file(QStringLiteral("zy_sos.db"));
        FileBillingLease lease(database);
        OtherHolder other(lease.lockPath());
        QVERIFY(other.holds());
        QVERIFY(!lease.take(LeaseHolder{}));
        // It wrote no note: nothing is known of it.
        QCOMPARE(describeHolder(lease.holder()), QStringLiteral("an unknown process"));
        other.killHard();
        QVERIFY(lease.take(LeaseHolder{}));
    }

    void unreadableNotes_data()
    {
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<QString>("described");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("an unknown process");
        QTest::newRow("not JSON") << QByteArray("\xff\xfe garbage\0\x01", 12) << QStringLiteral("an unknown process");
        QTest::newRow("an array") << QByteArray("[1,2]") << QStringLiteral("an unknown process");
        QTest::newRow("wrong types") << QByteArray("{\"machine\":7,\"process_id\":\"x\",\"since\":false}")
                                     << QStringLiteral("an unknown process");
        QTest::newRow("negative pid, bad time")
            << QByteArray("{\"machine\":\"PC9\",\"process_id\":-5,\"since\":\"yesterday\"}") << QStringLiteral("PC9");
        QTest::newRow("huge pid") << QByteArray("{\"machine\":\"PC9\",\"process_id\":1e300}") << QStringLiteral("PC9");
    }
    // Whatever a holder left in the file, the reader never fails on it.
    void unreadableNotes()
    {
        QFETCH(QByteArray, note);
        QFETCH(QString, described);
        TempAppDir dir;
        const QString database = dir.file(QStringLiteral("zy_sos.db"));
        dir.write(QStringLiteral("zy_sos.db-billing.lock"), note);
        FileBillingLease lease(database);
        OtherHolder other(lease.lockPath());
        QVERIFY(other.holds());
        QVERIFY(!lease.take(LeaseHolder{}));
        QCOMPARE(describeHolder(lease.holder()), described);
    }

    // A lock file removed while held, and made anew by another process that takes it: the first
    // holder lets go instead of billing beside it.
    void lockFileReplacedUnderTheHolder()
    {
        TempAppDir dir;
        const QString database = dir.file(QStringLiteral("zy_sos.db"));
        FileBillingLease first(database);
        QVERIFY(first.take(LeaseHolder{}));
        QVERIFY(QFile::remove(first.lockPath()));
        FileBillingLease second(database);
        QVERIFY(second.take(LeaseHolder{}));
        QVERIFY(!first.take(LeaseHolder{}));
    }

    // Every path to one database file shares one lease.
    void linkedDatabaseSharesTheLease()
    {
        TempAppDir dir;
        createDatabase(dir.file(QStringLiteral("zy_sos.db")));
        QVERIFY(QFile::link(dir.file(QStringLiteral("zy_sos.db")), dir.file(QStringLiteral("link.db"))));
        QCOMPARE(FileBillingLease::lockPathFor(dir.file(QStringLiteral("link.db"))),
                 dir.file(QStringLiteral("zy_sos.db-billing.lock")));
        FileBillingLease viaFile(dir.file(QStringLiteral("zy_sos.db")));
        FileBillingLease viaLink(dir.file(QStringLiteral("link.db")));
        QVERIFY(viaFile.take(LeaseHolder{}));
        QVERIFY(!viaLink.take(LeaseHolder{}));
    }

    void lockFileThatCannotBeMade()
    {
        TempAppDir dir;
        FileBillingLease lease(dir.file(QStringLiteral("gone/zy_sos.db")));
        try {
            lease.take(LeaseHolder{});
            QFAIL("a lease without its file was taken");
        } catch (const Failure& failure) {
            QVERIFY2(failure.message().startsWith(QStringLiteral("计费租约文件不可用: cannot open ")), qPrintable(failure.message()));
            QVERIFY2(failure.message().contains(QStringLiteral("gone/zy_sos.db-billing.lock")), qPrintable(failure.message()));
        }
    }

    // The keeper of two data modules on one database file: one bills, the other stands by and
    // knows who bills; the lease follows the connection and is let go with it.
    void keeperOnTwoConnections()
    {
        TempAppDir dir;
        dir.writeSqliteSettings();
        createDatabase(dir.file(QStringLiteral("zy_sos.db")));
        HeadlessErrorBox errorBox([](const QString&) {});
        ManualClock clock(test::at(QStringLiteral("2026-12-14 18:40:02")));
        TDMMain first(dir.appDirectory(), errorBox);
        TDMMain second(dir.appDirectory(), errorBox);
        BillingLeaseKeeper a(first, clock, QStringLiteral("bathsrv --headless"));
        BillingLeaseKeeper b(second, clock, QStringLiteral("bathsrv bill"));

        // No connection yet: nothing is decided, and asking is the failure of a lost connection.
        try {
            a.claim();
            QFAIL("claimed without a connection");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("连接已断开!"));
            QVERIFY(failure.isConnectionLost());
        }
        QCOMPARE(a.role(), BillingRole::Undecided);

        QVERIFY(first.ConnectDatabase());
        QVERIFY(second.ConnectDatabase());
        QCOMPARE(a.claim(), BillingRole::Billing);
        QCOMPARE(b.claim(), BillingRole::StandingBy);
        QCOMPARE(b.holder(), std::optional<LeaseHolder>(LeaseHolder{
                                 QSysInfo::machineHostName(), QCoreApplication::applicationPid(),
                                 QDateTime(QDate(2026, 12, 14), QTime(18, 40, 2)), QStringLiteral("bathsrv --headless")}));
        QCOMPARE(a.claim(), BillingRole::Billing);

        // A new connection of the holder: its lease is made anew and taken again at once.
        QVERIFY(first.ConnectDatabase());
        QCOMPARE(a.claim(), BillingRole::Billing);
        QCOMPARE(b.claim(), BillingRole::StandingBy);
        // Let go (its database lost): the other takes over.
        a.release();
        QCOMPARE(a.role(), BillingRole::Undecided);
        QCOMPARE(b.claim(), BillingRole::Billing);
        QVERIFY(!b.holder());
        QCOMPARE(a.claim(), BillingRole::StandingBy);
    }

    void describedHolders_data()
    {
        QTest::addColumn<LeaseHolder>("holder");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("machine only") << LeaseHolder{QStringLiteral("PC2"), 0, {}, {}} << QStringLiteral("PC2")
                                      << QStringLiteral("PC2");
        QTest::newRow("process without program")
            << LeaseHolder{{}, 31, {}, {}} << QStringLiteral("process 31") << QStringLiteral("进程 31");
        QTest::newRow("since only") << someone({}, 0, QStringLiteral("2026-01-02 03:04:05"), {})
                                    << QStringLiteral("since 2026-01-02 03:04:05")
                                    << QStringLiteral("自 2026-01-02 03:04:05 起");
    }
    void describedHolders()
    {
        QFETCH(LeaseHolder, holder);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(describeHolder(holder), english);
        QCOMPARE(describeHolderInChinese(holder), chinese);
        QCOMPARE(describeHolderInChinese(std::nullopt), QStringLiteral("无法得知是哪个进程"));
    }

    // What the SQL Server lease sends, byte for byte, and the note it leaves in CONTEXT_INFO.
    void sqlServerStatements()
    {
        const LeaseHolder self = someone(QStringLiteral("QIANTAI-PC"), 4242, QStringLiteral("2026-12-14 18:40:02"),
                                         QStringLiteral("bathsrv bill"));
        QCOMPARE(SqlServerBillingLease::noteFor(self), QByteArray("2026-12-14 18:40:02|bathsrv bill"));
        QCOMPARE(SqlServerBillingLease::takeStatement(self),
                 QStringLiteral("declare @result int; exec @result = sp_getapplock @Resource = 'bathsrv billing', "
                                "@LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; "
                                "if @result >= 0 set context_info "
                                "0x323032362d31322d31342031383a34303a30327c626174687372762062696c6c; "
                                "select @result as result"));
        QCOMPARE(SqlServerBillingLease::checkStatement(),
                 QStringLiteral("select APPLOCK_MODE('public', 'bathsrv billing', 'Session') as mode"));
        QCOMPARE(SqlServerBillingLease::holderStatement(),
                 QStringLiteral("select s.host_name, s.host_process_id, s.login_time, "
                                "convert(varchar(256), s.context_info, 2) as note "
                                "from sys.dm_tran_locks l inner join sys.dm_exec_sessions s "
                                "on s.session_id = l.request_session_id "
                                "where l.resource_type = 'APPLICATION' and l.resource_database_id = db_id() "
                                "and l.request_owner_type = 'SESSION' and l.request_status = 'GRANT' "
                                "and charindex('bathsrv billing', l.resource_description) > 0"));
        // A program name that is not plain ASCII leaves only what is; the note never exceeds
        // CONTEXT_INFO's 128 bytes.
        QCOMPARE(SqlServerBillingLease::noteFor(someone({}, 0, QStringLiteral("2026-12-14 18:40:02"),
                                                        QStringLiteral("后台 bathsrv\n"))),
                 QByteArray("2026-12-14 18:40:02| bathsrv"));
        QCOMPARE(SqlServerBillingLease::noteFor(someone({}, 0, QStringLiteral("2026-12-14 18:40:02"),
                                                        QString(200, QLatin1Char('x'))))
                     .size(),
                 128);
    }

    void sqlServerNotesRead_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("since");
        QTest::addColumn<QString>("program");
        // CONTEXT_INFO comes back padded with zero bytes to 128.
        QTest::newRow("padded") << QStringLiteral("323032362D31322D31342031383A34303A30327C626174687372762062696C6C")
                                       + QString(2 * 96, QLatin1Char('0'))
                                << QStringLiteral("2026-12-14 18:40:02") << QStringLiteral("bathsrv bill");
        QTest::newRow("none") << QString() << QString() << QString();
        QTest::newRow("not ours") << QStringLiteral("DEADBEEF") << QString() << QString();
        QTest::newRow("bad time") << QStringLiteral("787C61") << QString() << QStringLiteral("a");
    }
    void sqlServerNotesRead()
    {
        QFETCH(QString, hex);
        QFETCH(QString, since);
        QFETCH(QString, program);
        LeaseHolder holder;
        SqlServerBillingLease::readNote(hex, holder);
        QCOMPARE(holder.since.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), since);
        QCOMPARE(holder.program, program);
    }
};

QTEST_GUILESS_MAIN(TestBillingLease)
#include "tst_billing_lease.moc"
