// `bathsrv discover` as an installer runs it on a workstation, against a real headless service
// on loopback: the settings answer, "NLOG" from a service without its database, and silence
// when nothing runs. Every request goes to 127.0.0.1 only.
#include "support/machine_address.h"
#include "support/stamped_process.h"
#include "support/temp_app_dir.h"

#include <QProcess>
#include <QTest>
#include <QUdpSocket>
#include <QUuid>

#include <memory>

using bathsrv::test::StampedProcess;
using bathsrv::test::TempAppDir;
using bathsrv::test::fakeTimeLibrary;

namespace {

// BATHSRV_BINARY must be a string literal set by the build, since QStringLiteral takes nothing
// else.
const QString kBinary = QStringLiteral(BATHSRV_BINARY);
// waitForLine() compares whole lines, so this text and the next must equal the service's log
// output exactly.
const QString kConnected = QStringLiteral("√连接SQL服务成功！");
const QString kListening = QStringLiteral("服务开始进入客户端连接监听状态...");
// The upper limit of a single wait, not a delay: each wait ends as soon as its condition holds.
constexpr int kWaitMs = 60'000;

// Binding to port 0 lets the system choose a free port. The probe closes on return, which leaves
// the port for the service to bind; 0 means the bind failed, and init() checks for it.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

struct Run {
    // Stays -1 when the program times out or crashes, so such a run matches neither 0 nor 1, the
    // codes the tests expect.
    int exitCode = -1;
    QStringList out;
    QString err;
};

// Output lines without the line ends.
QStringList lines(const QByteArray& bytes)
{
    // Text ending in a line feed splits into one empty piece too many: "a\nb\n" gives "a", "b" and
    // "". Only that last piece is dropped, so blank lines inside the output still count, and empty
    // output gives an empty list.
    QStringList out = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

}  // namespace

// Each test, and each data row, gets its own folder and UDP port from init(). A test writes
// system.ini there, starts the service if it needs one, then runs the command through discover()
// and compares exit code, output and error text. The ini carries m_port, so service and command
// meet on the same port; cleanup() stops the service before the folder goes.
class TestDiscoverCommand final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void nothingAnswers();
    void serviceWithoutItsDatabase();
    void serviceWithTheSettings_data();
    void serviceWithTheSettings();

private:
    void writeIni(const QByteArray& extra);
    Run discover(const QStringList& arguments);
    // The headless service on this folder, clocks 60 times faster; true once it listens.
    bool startService();
    bool waitForLine(const QString& line);

    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<StampedProcess> m_service;
    quint16 m_port = 0;
};

void TestDiscoverCommand::initTestCase()
{
    // A failure here makes Qt Test skip all the tests, so a missing program or library is reported
    // once instead of as a series of time-outs.
    QVERIFY2(QFile::exists(kBinary), qPrintable(kBinary));
    QVERIFY2(!fakeTimeLibrary().isEmpty(), "faketime is not installed");
}

void TestDiscoverCommand::init()
{
    m_dir = std::make_unique<TempAppDir>();
    QVERIFY(m_dir->isValid());
    m_port = freeUdpPort();
    QVERIFY(m_port != 0);
}

void TestDiscoverCommand::cleanup()
{
    // Qt Test calls this after a failed test too, so a service still running is stopped here. The
    // pointer is null after nothingAnswers(); otherwise the service must also end with exit code
    // 0.
    if (m_service)
        QCOMPARE(m_service->terminate(kWaitMs), 0);
    m_service.reset();
    // The folder is the service's working directory and holds its database, so it is released
    // after the process.
    m_dir.reset();
}

void TestDiscoverCommand::writeIni(const QByteArray& extra)
{
    // The extra lines land in the [SETTING] section, the only one, and must bring their own line
    // ends.
    m_dir->write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=sqlite\r\nudpport=" + QByteArray::number(m_port)
                                                   + "\r\n" + extra);
}

Run TestDiscoverCommand::discover(const QStringList& arguments)
{
    Run run;
    QProcess p;
    // No speed factor is passed here, unlike in startService(): only the service is asked to run
    // on the faster clock.
    p.setProcessEnvironment(bathsrv::test::programEnvironment());
    p.setWorkingDirectory(m_dir->path());
    p.start(kBinary, QStringList{QStringLiteral("discover")} + arguments);
    // On a time-out the process is killed and waited for, so it has ended before the QProcess is
    // destroyed. The caller then gets exit code -1 and no output.
    if (!p.waitForFinished(kWaitMs)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned into
    // -1.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = lines(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

bool TestDiscoverCommand::startService()
{
    QProcessEnvironment env = bathsrv::test::programEnvironment(60);
    // A new UUID for each start keeps this service's slot apart from that of any other service on
    // the machine.
    env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"),
               QStringLiteral("bathsrv-test-discover-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    m_service = std::make_unique<StampedProcess>(
        kBinary, QStringList{QStringLiteral("--headless"), QStringLiteral("--app-dir"), m_dir->path()}, env,
        m_dir->path());
    // Listening does not mean connected to the database: serviceWithoutItsDatabase() gets true
    // here as well. A test that needs the connection must wait for kConnected itself.
    return m_service->started(kWaitMs) && waitForLine(kListening);
}

bool TestDiscoverCommand::waitForLine(const QString& line)
{
    const bool found = m_service->waitFor(
        [&line](const QList<bathsrv::test::StampedLine>& got) {
            // Goes through the whole list it is given, not just the newest line, so a line already
            // followed by others is still found.
            for (const auto& l : got) {
                if (l.text == line)
                    return true;
            }
            return false;
        },
        kWaitMs);
    if (!found)
        qWarning("%s", qPrintable(m_service->describe()));
    return found;
}

void TestDiscoverCommand::nothingAnswers()
{
    writeIni("database=zy_sos.db\r\n");
    // No --port is given, so the port in the expected text must have come from the system.ini in
    // the folder.
    const Run run = discover({QStringLiteral("127.0.0.1"), QStringLiteral("--app-dir"), m_dir->path(),
                              QStringLiteral("--name"), QStringLiteral("PC01")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, (QStringList{
                          QStringLiteral("Asking 127.0.0.1 on UDP port %1 as \"PC01\" (code page GBK)...").arg(m_port),
                          QStringLiteral("No answer from 127.0.0.1 within 2 seconds. Likely reasons:"),
                          QStringLiteral("- bathsrv is not running there, or listens on another port (udpport in its "
                                         "system.ini; --port here);"),
                          QStringLiteral("- this machine is outside its allowedclients, so it does not answer (its log "
                                         "notes the refusal);"),
                          QStringLiteral("- a firewall drops UDP port %1 on the way.").arg(m_port),
                      }));
    // The advice belongs to standard output; the error stream stays empty even though the exit
    // code is 1.
    QCOMPARE(run.err, QString());
}

// The database file is missing, so the service never connects and answers "NLOG".
void TestDiscoverCommand::serviceWithoutItsDatabase()
{
    writeIni("database=missing.db\r\n");
    QVERIFY(startService());
    // --port names the port; the folder of this run has no system.ini of its own.
    TempAppDir elsewhere;
    // With no system.ini in the other folder, m_port can reach the command only through --port.
    const Run run = discover({QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(m_port),
                              QStringLiteral("--app-dir"), elsewhere.path(), QStringLiteral("--name"),
                              QStringLiteral("PC01")});
    // An answer alone is not success: without settings in it the exit code is 1, the same as for
    // silence.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out,
             (QStringList{
                 QStringLiteral("Asking 127.0.0.1 on UDP port %1 as \"PC01\" (code page GBK)...").arg(m_port),
                 QStringLiteral("127.0.0.1 answered, but has no database connection"),
                 QStringLiteral("A service without a database connection tells workstations nothing: see its log for "
                                "why it cannot connect (\"连接SQL服务器失败!\" every 10 seconds)."),
             }));
    QCOMPARE(run.err, QString());
}

// Qt Test calls this first and then runs the test once per row, with init() and cleanup() around
// each.
void TestDiscoverCommand::serviceWithTheSettings_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("name");       // as the service's log line shows it
    QTest::addColumn<QString>("answerTail");  // the printed answer after the address of the database server

    QTest::newRow("password hidden") << QStringList{QStringLiteral("--name"), QStringLiteral("PC01")}
                                     << QStringLiteral("PC01")
                                     << QStringLiteral(", database zy_sos.db, login front, password ***");
    // The password mixes Chinese and ASCII characters, so a wrong code page on either side would
    // garble the printed text.
    QTest::newRow("password shown") << QStringList{QStringLiteral("--name"), QStringLiteral("PC01"),
                                                   QStringLiteral("--show-password")}
                                    << QStringLiteral("PC01")
                                    << QStringLiteral(", database zy_sos.db, login front, password 前台Pw9");
    // The name travels in GBK, as the workstations send it, and the service reads it back.
    QTest::newRow("Chinese client name") << QStringList{QStringLiteral("--name"), QStringLiteral("前台01")}
                                         << QStringLiteral("前台01")
                                         << QStringLiteral(", database zy_sos.db, login front, password ***");
}

void TestDiscoverCommand::serviceWithTheSettings()
{
    QFETCH(QStringList, options);
    QFETCH(QString, name);
    QFETCH(QString, answerTail);

    // The file in UTF-8; the service sends the password in GBK and the command reads it back.
    writeIni("database=zy_sos.db\r\nusername=front\r\npassword=" + QStringLiteral("前台Pw9").toUtf8() + "\r\n");
    QProcess initDb;
    initDb.setProcessEnvironment(bathsrv::test::programEnvironment());
    initDb.start(kBinary, {QStringLiteral("--app-dir"), m_dir->path(), QStringLiteral("init-db")});
    // init-db must finish before the service starts; otherwise the service could find no database,
    // the case tested above.
    QVERIFY(initDb.waitForFinished(kWaitMs));
    QCOMPARE(initDb.exitCode(), 0);
    QVERIFY(startService());
    // startService() returns once the service listens, which may be before it is connected; asked
    // that early, it would answer "NLOG".
    QVERIFY(waitForLine(kConnected));

    const Run run = discover(QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("--app-dir"), m_dir->path()}
                             + options);
    // QVERIFY2 instead of QCOMPARE, so that a failure shows what the command printed and not just
    // its exit code.
    QVERIFY2(run.exitCode == 0, qPrintable(run.out.join(QLatin1Char('\n')) + run.err));
    QCOMPARE(run.out.size(), 2);
    QCOMPARE(run.out.at(0),
             QStringLiteral("Asking 127.0.0.1 on UDP port %1 as \"%2\" (code page GBK)...").arg(m_port).arg(name));
    // The database server is this PC's own address, as the system's tools tell it.
    QString error;
    const QString address = bathsrv::test::machineIpv4Address(error);
    QVERIFY2(!address.isEmpty(), qPrintable(error));
    QCOMPARE(run.out.at(1), QStringLiteral("127.0.0.1 answered: database server ") + address + answerTail);
    // This looks at the service's side: its log must show the name as typed, which for 前台01 proves
    // that the GBK bytes were read back correctly. The line may reach the test after the answer
    // does, so it is waited for.
    QVERIFY(waitForLine(QStringLiteral("127.0.0.1 %1 请求登陆....").arg(name)));
}

QTEST_GUILESS_MAIN(TestDiscoverCommand)
#include "tst_discover_command.moc"
