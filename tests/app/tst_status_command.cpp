// `bathsrv status` against real headless services on an embedded database (clocks 60 times
// faster), through their instance slot: connected, not connected, none running, and asked by
// another user.
#include "support/stamped_process.h"
#include "support/temp_app_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>

using bathsrv::test::StampedLine;
using bathsrv::test::StampedProcess;
using bathsrv::test::TempAppDir;

namespace {

// Drives the bathsrv binary as separate processes and checks what its `status` command prints and
// which exit code it returns. A test writes system.ini into a new app folder, starts a service or
// the tray program on it, then asks through further processes. Service and asker find each other
// only because environment() gives both the same BATHSRV_INSTANCE_SLOT and XDG_RUNTIME_DIR.
// Settings must be written before the start, since the UDP port chosen by init() reaches the
// service through them. Exit codes tell the outcomes apart: 0 is answered, 3 is no service, 4 is
// refused.
const QString kBinary = QStringLiteral(BATHSRV_BINARY);
const QString kListening = QStringLiteral("服务开始进入客户端连接监听状态...");
// Compared with whole lines of the service's output, so the text must match the service's wording
// exactly.
const QString kConnected = QStringLiteral("√连接SQL服务成功！");
const QString kConnectFailed = QStringLiteral("连接SQL服务器失败!");
// An upper limit for a single wait, not a delay: a wait ends as soon as its condition holds, and a
// test with several waits may last longer than a minute.
constexpr int kWaitMs = 60'000;

// The exit code stays -1 when the process did not end normally in time, so a comparison with 0, 3
// or 4 fails instead of passing by chance.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Binding to port 0 makes the system choose a free port. The probe closes on return, which leaves
// the number for the service to bind; 0 means the bind failed, and init() checks for it.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

// A new UUID per call keeps a request from reaching a bathsrv already running on the machine or
// one started by another test.
QString uniqueSlot()
{
    return QStringLiteral("bathsrv-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

// QtTest calls init() before every test function and every data row, so app folder, port and slot
// are new each time and the tests do not depend on their order. Only the runtime folder is shared
// by them all.
class TestStatusCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A check that fails here makes QtTest skip all the test functions.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(kBinary), qPrintable(kBinary));
        QVERIFY2(!bathsrv::test::fakeTimeLibrary().isEmpty(), "faketime is not installed");
        // A runtime folder every user may enter, so another user's request reaches the peer check.
        QVERIFY(m_runtime.isValid());
        // QTemporaryDir creates its folder for the owner alone (0700). This makes it 0755: others
        // may list and enter it but not create files in it. Without it anotherUserIsRefused()
        // would fail at the folder, before the service could refuse.
        QVERIFY(QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                            QFileDevice::ExeOther));
    }

    void init()
    {
        m_dir = std::make_unique<TempAppDir>();
        QVERIFY(m_dir->isValid());
        m_port = freeUdpPort();
        QVERIFY(m_port != 0);
        m_slot = uniqueSlot();
    }

    // A connected service after its first billing pass, with workstations asking from an
    // allowed and a refused address. The password never leaves the service.
    void connectedService()
    {
        writeSettings("database=zy_sos.db\r\npassword=Secret#Pw9\r\nallowedclients=127.0.0.2\r\n");
        // Must finish before the service starts, as it creates the database the service opens. It
        // runs on the afternoon clock like the service, so the demo data and the billing pass
        // agree on the time.
        QCOMPARE(runAs(kBinary, {QStringLiteral("--app-dir"), m_dir->path(), QStringLiteral("init-db"), QStringLiteral("--demo")}, true)
                     .exitCode,
                 0);
        // Clocks only twice as fast: the status is read within the 40 s (20 s here) between the
        // first billing pass and the second, so it tells the first pass's figures.
        const auto service = startService(2);
        QVERIFY2(service->waitFor([](const QList<StampedLine>& lines) {
            return std::any_of(lines.begin(), lines.end(), [](const StampedLine& l) { return l.text == kConnected; });
        }, kWaitMs),
                 qPrintable(service->describe()));

        // Two workstations are answered, one outside the allowed range is refused twice.
        QUdpSocket allowed;
        QVERIFY(allowed.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        QUdpSocket outside;
        QVERIFY(outside.bind(QHostAddress::LocalHost, 0));
        // Each reply is awaited and read before the next request goes out, so the second wait
        // cannot be satisfied by the first reply.
        for (int i = 0; i < 2; ++i) {
            allowed.writeDatagram(QByteArray("PC01|connect"), QHostAddress(QStringLiteral("127.0.0.2")), m_port);
            QVERIFY(allowed.waitForReadyRead(kWaitMs));
            allowed.receiveDatagram();
        }
        // No reply is awaited for these two; that they arrived shows only in the "refused" count
        // polled for below.
        outside.writeDatagram(QByteArray("PC02|connect"), QHostAddress(QStringLiteral("127.0.0.2")), m_port);
        outside.writeDatagram(QByteArray("PC02|connect"), QHostAddress(QStringLiteral("127.0.0.2")), m_port);

        // Asked until the first pass has run and both refusals are counted.
        QJsonObject status;
        QVERIFY2(waitForStatus(
                     [](const QJsonObject& s) {
                         // Before the first pass this value is JSON null, not an object, so the
                         // polling goes on. A missing "refused" count reads as 0 and likewise does
                         // not end it.
                         return s.value(QStringLiteral("last_billing_pass")).isObject() &&
                                s.value(QStringLiteral("workstation_requests_last_hour"))
                                        .toObject()
                                        .value(QStringLiteral("refused"))
                                        .toInt() == 2;
                     },
                     status),
                 qPrintable(QJsonDocument(status).toJson() + service->describe()));

        QCOMPARE(status.value(QStringLiteral("running")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("connected")).toBool(), true);
        // The settings name no server, yet the status gives ".". Comparing the whole object also
        // makes the test fail if a further key, such as a password, appears in it.
        QCOMPARE(status.value(QStringLiteral("database")).toObject(),
                 (QJsonObject{{QStringLiteral("server"), QStringLiteral(".")}, {QStringLiteral("name"), QStringLiteral("zy_sos.db")}}));
        const QJsonObject pass = status.value(QStringLiteral("last_billing_pass")).toObject();
        QCOMPARE(pass.value(QStringLiteral("result")).toString(), QStringLiteral("completed"));
        QCOMPARE(pass.value(QStringLiteral("bills")).toInt(), 5);
        QCOMPARE(pass.value(QStringLiteral("segments")).toInt(), 5);
        QCOMPARE(pass.value(QStringLiteral("lines_written")).toInt(), 12);
        // A completed pass leaves the key out altogether rather than giving an empty text.
        QVERIFY(!pass.contains(QStringLiteral("message")));
        QCOMPARE(status.value(QStringLiteral("passes_failed_in_a_row")).toInt(), 0);
        QCOMPARE(status.value(QStringLiteral("open_segments")).toInt(), 7);
        // Two answered requests from the loop above and two refused ones; the status questions
        // themselves are not counted as workstation requests.
        QCOMPARE(status.value(QStringLiteral("workstation_requests_last_hour")).toObject(),
                 (QJsonObject{{QStringLiteral("answered"), 2}, {QStringLiteral("refused"), 2}}));
        QCOMPARE(status.value(QStringLiteral("task_service")).toString(), QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装"));
        // The day's file, named by the service's local date (the test time zone), and written.
        const QString logFile = status.value(QStringLiteral("log_file")).toString();
        // The folder's path is escaped because it may hold characters with a meaning in a pattern,
        // such as a dot. The name carries an eight-digit date, for example log20300131.log.
        QVERIFY2(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(m_dir->path()) +
                                    QStringLiteral(R"(/ServiceLog/log20\d{6}\.log$)"))
                     .match(logFile)
                     .hasMatch(),
                 qPrintable(logFile));
        // QFile gives size 0 for a file that does not exist, so this checks both that the log is
        // there and that it has content.
        QVERIFY(QFile(logFile).size() > 0);
        // JSON times have a "T" between date and time and no zone; the text for a person has a
        // space there.
        const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$)"));
        for (const QString& key : {QStringLiteral("running_since"), QStringLiteral("connected_state_since")})
            QVERIFY2(stamp.match(status.value(key).toString()).hasMatch(), qPrintable(key));
        QVERIFY(stamp.match(pass.value(QStringLiteral("at")).toString()).hasMatch());

        // For a person: the same facts, one per line.
        const Run person = run({QStringLiteral("status")});
        QCOMPARE(person.exitCode, 0);
        QCOMPARE(person.err, QString());
        // Skipping empty parts drops the piece after the final line break, which would otherwise
        // count as a twelfth line.
        const QStringList lines = person.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 11);
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^Running since:\s+\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)")).match(lines.at(0)).hasMatch(),
                 qPrintable(lines.at(0)));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^Database connection:\s+connected since \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"))
                     .match(lines.at(1))
                     .hasMatch(),
                 qPrintable(lines.at(1)));
        // Labels are padded to 28 characters so that the values line up. The longest, "Workstation
        // requests, 1 h:", has 26 and keeps two spaces.
        QCOMPARE(lines.at(2), QStringLiteral("Database:                   zy_sos.db (server .)"));
        QCOMPARE(lines.at(3), QStringLiteral("Billing:                    billing"));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^Last billing pass:\s+\d{4}-\d\d-\d\d \d\d:\d\d:\d\d, completed$)"))
                     .match(lines.at(4))
                     .hasMatch(),
                 qPrintable(lines.at(4)));
        QCOMPARE(lines.at(5), QStringLiteral("  evaluated:                5 bills, 5 segments, 12 lines written"));
        QCOMPARE(lines.at(6), QStringLiteral("Passes failed in a row:     0"));
        QCOMPARE(lines.at(7), QStringLiteral("Open segments:              7"));
        QCOMPARE(lines.at(8), QStringLiteral("Workstation requests, 1 h:  2 answered, 2 refused"));
        QCOMPARE(lines.at(9), QStringLiteral("Task service:               [TolvaneTaskSvr] 定时任务服务未安装"));
        QVERIFY(lines.at(10).startsWith(QStringLiteral("Log file:                   ") + m_dir->path() + QStringLiteral("/ServiceLog/log")));
        QVERIFY(!person.out.contains(QStringLiteral("Secret#Pw9")));
        QVERIFY(!QJsonDocument(status).toJson().contains("Secret#Pw9"));

        QCOMPARE(service->terminate(kWaitMs), 0);
    }

    // The database file is missing: the service runs, retries, and says it is not connected.
    void serviceWithoutDatabase()
    {
        writeSettings("database=missing.db\r\n");
        const auto service = startService();
        QVERIFY2(service->waitFor([](const QList<StampedLine>& lines) {
            return std::any_of(lines.begin(), lines.end(), [](const StampedLine& l) { return l.text == kConnectFailed; });
        }, kWaitMs),
                 qPrintable(service->describe()));

        const Run json = run({QStringLiteral("status"), QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject status = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(status.value(QStringLiteral("running")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("connected")).toBool(), false);
        // Equal because the service has never been connected: its first state began with the
        // service, and a failed attempt to connect does not start a new one.
        QCOMPARE(status.value(QStringLiteral("running_since")), status.value(QStringLiteral("connected_state_since")));
        // The key must be present with null. A missing key would read as Undefined, which is not
        // equal to Null.
        QCOMPARE(status.value(QStringLiteral("last_billing_pass")), QJsonValue(QJsonValue::Null));
        QCOMPARE(status.value(QStringLiteral("open_segments")), QJsonValue(QJsonValue::Null));
        // A failed connection is not a failed billing pass, so the count stays at 0.
        QCOMPARE(status.value(QStringLiteral("passes_failed_in_a_row")).toInt(), 0);
        QCOMPARE(status.value(QStringLiteral("database")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("missing.db"));

        const Run person = run({QStringLiteral("status")});
        QCOMPARE(person.exitCode, 0);
        // The leading line break in these patterns ties each label to the start of a line.
        QVERIFY2(person.out.contains(QRegularExpression(QStringLiteral(R"(\nDatabase connection:\s+not connected since )"))),
                 qPrintable(person.out));
        QVERIFY2(person.out.contains(QStringLiteral("\nBilling:                    not decided yet (the first billing pass after connecting decides)\n")),
                 qPrintable(person.out));
        QVERIFY2(person.out.contains(QStringLiteral("\nLast billing pass:          none yet\n")), qPrintable(person.out));
        QVERIFY2(person.out.contains(QStringLiteral("\nOpen segments:              unknown\n")), qPrintable(person.out));
        QCOMPARE(service->terminate(kWaitMs), 0);
    }

    // The tray program answers through the same slot.
    void trayProgram()
    {
        writeSettings("database=missing.db\r\n");
        QProcess tray;
        QProcessEnvironment env = environment();
        // Lets a program with a graphical interface run on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        tray.setProcessEnvironment(env);
        // Without --headless the same binary starts as the tray program.
        tray.start(kBinary, {QStringLiteral("--app-dir"), m_dir->path()});
        QVERIFY(tray.waitForStarted(kWaitMs));
        QJsonObject status;
        // A started process may not have taken its slot yet. Until it does, `status` exits with 3
        // and waitForStatus() asks again.
        QVERIFY2(waitForStatus([](const QJsonObject& s) { return s.value(QStringLiteral("running")).toBool(); }, status),
                 tray.readAllStandardError().constData());
        QCOMPARE(status.value(QStringLiteral("connected")).toBool(), false);
        QCOMPARE(status.value(QStringLiteral("task_service")).toString(), QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装"));
        tray.terminate();
        QVERIFY(tray.waitForFinished(kWaitMs));
        QCOMPARE(tray.exitCode(), 0);
    }

    void noServiceRunning_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        QTest::newRow("for a person") << QStringList{QStringLiteral("status")}
                                      << QStringLiteral("No bathsrv service is running for this user.\n");
        QTest::newRow("for a script") << QStringList{QStringLiteral("status"), QStringLiteral("--json")}
                                      << QStringLiteral("{\"running\": false}\n");
    }
    void noServiceRunning()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        const Run result = run(arguments);
        // Finding no service has its own exit code, so a script need not parse the text. The
        // answer goes to standard output and standard error stays empty.
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.out, out);
        QCOMPARE(result.err, QString());
    }

    // A service that ended leaves no slot behind: asking afterwards finds none.
    void serviceThatEndedIsNotRunning()
    {
        writeSettings("database=missing.db\r\n");
        {
            const auto service = startService();
            QVERIFY(service->waitFor([](const QList<StampedLine>& lines) { return !lines.isEmpty(); }, kWaitMs));
            // Shows that the slot was in use while the service ran; without this, the 3 afterwards
            // would prove nothing.
            QCOMPARE(run({QStringLiteral("status")}).exitCode, 0);
            QCOMPARE(service->terminate(kWaitMs), 0);
        }
        QCOMPARE(run({QStringLiteral("status")}).exitCode, 3);
    }

    // A process of another user reaches the socket but is refused by the service itself.
    void anotherUserIsRefused()
    {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        QVERIFY2(!setpriv.isEmpty(), "setpriv (util-linux) is missing");
        writeSettings("database=missing.db\r\n");
        const auto service = startService();
        // startService() waits for the same output but does not report a time-out; this check
        // makes one fail the test.
        QVERIFY(service->waitFor([](const QList<StampedLine>& lines) { return !lines.isEmpty(); }, kWaitMs));

        // 65534 is the usual "nobody" id on Linux. Changing to it needs root, so the test must run
        // as root. Clearing the groups keeps an inherited group from giving access. setpriv then
        // runs the binary with the arguments appended below.
        const QStringList asNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups"), kBinary};
        for (const bool json : {false, true}) {
            // runAs() passes the same slot and runtime folder as for the owner, so only the user
            // differs. With --json the refusal is still plain text on standard error.
            const Run refused = runAs(setpriv, asNobody + (json ? QStringList{QStringLiteral("status"), QStringLiteral("--json")}
                                                                 : QStringList{QStringLiteral("status")}));
            QCOMPARE(refused.exitCode, 4);
            QCOMPARE(refused.out, QString());
            QCOMPARE(refused.err, QStringLiteral("bathsrv status: refused: the running bathsrv service belongs to another "
                                                 "user; ask as that user or as root.\n"));
        }
        // The owner is still answered, and the service goes on.
        QCOMPARE(run({QStringLiteral("status")}).exitCode, 0);
        QCOMPARE(service->terminate(kWaitMs), 0);
    }

private:
    // `database` is spliced in as it stands, so each of its lines must end in \r\n or udpport
    // would join the last one. With "database=missing.db\r\n" and port 40000 the file ends in the
    // lines database=missing.db and udpport=40000.
    void writeSettings(const QByteArray& database)
    {
        m_dir->write(QStringLiteral("system.ini"),
                     "[SETTING]\r\ndriver=sqlite\r\n" + database + "udpport=" + QByteArray::number(m_port) + "\r\n");
    }

    // Those who ask run on the real clock; the service, and init-db before it, in the afternoon.
    QProcessEnvironment environment(int clockSpeed = 0, bool afternoon = false) const
    {
        QProcessEnvironment env =
            bathsrv::test::programEnvironment(clockSpeed, afternoon ? bathsrv::test::demoAfternoon() : QString());
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"), m_slot);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // Keeps a service started here from reporting to a service manager that may be running the
        // tests.
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        return env;
    }

    // The caller owns the process and must keep the pointer while asking. At the default speed one
    // real second is a minute for the service.
    std::unique_ptr<StampedProcess> startService(int clockSpeed = 60)
    {
        auto service = std::make_unique<StampedProcess>(
            kBinary, QStringList{QStringLiteral("--headless"), QStringLiteral("--app-dir"), m_dir->path()},
            environment(clockSpeed, true), m_dir->path());
        // A status asked before the slot is taken would find no service.
        service->waitFor([](const QList<StampedLine>& lines) { return !lines.isEmpty(); }, kWaitMs);
        return service;
    }

    Run run(const QStringList& arguments) const { return runAs(kBinary, arguments); }

    // A program that cannot start, crashes or runs out of time gives the default Run, with -1 and
    // no text.
    Run runAs(const QString& program, const QStringList& arguments, bool afternoon = false) const
    {
        QProcess p;
        // Every user may enter the root folder, which matters when the program runs as another
        // user.
        p.setWorkingDirectory(QDir::rootPath());
        p.setProcessEnvironment(environment(0, afternoon));
        p.start(program, arguments);
        Run result;
        if (!p.waitForFinished(kWaitMs) || p.exitStatus() != QProcess::NormalExit)
            return result;
        result.exitCode = p.exitCode();
        result.out = QString::fromUtf8(p.readAllStandardOutput());
        result.err = QString::fromUtf8(p.readAllStandardError());
        return result;
    }

    // Starts a new `status --json` process on each turn. On success `status` holds the very answer
    // that satisfied `done`, so the caller's later checks all read one consistent snapshot; on a
    // time-out it holds the last answer.
    bool waitForStatus(const std::function<bool(const QJsonObject&)>& done, QJsonObject& status) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kWaitMs) {
            const Run asked = run({QStringLiteral("status"), QStringLiteral("--json")});
            // Output that is empty or not JSON becomes an empty object, so nothing from the
            // previous turn remains.
            status = QJsonDocument::fromJson(asked.out.toUtf8()).object();
            if (asked.exitCode == 0 && done(status))
                return true;
            QTest::qWait(200);
        }
        return false;
    }

    QTemporaryDir m_runtime;
    std::unique_ptr<TempAppDir> m_dir;
    quint16 m_port = 0;
    QString m_slot;
};

// Creates only a QCoreApplication: the test itself needs no display, as the tray program runs in
// its own process.
QTEST_GUILESS_MAIN(TestStatusCommand)
#include "tst_status_command.moc"
