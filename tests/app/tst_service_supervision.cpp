// bathsrv --headless as a real process started the way systemd starts a Type=notify service:
// a real AF_UNIX datagram socket named by NOTIFY_SOCKET receives its readiness, status, watchdog
// and stopping messages. A real SQLite lock held by this test blocks the service's event loop.
#include "db/sqlite/sqlite_connection.h"
#include "support/stamped_process.h"
#include "support/temp_app_dir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>
#include <QUuid>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using bathsrv::SqliteConnection;
using bathsrv::test::StampedLine;
using bathsrv::test::StampedProcess;
using bathsrv::test::TempAppDir;

namespace {

const QString kBinary = QStringLiteral(BATHSRV_BINARY);
const QString kListening = QStringLiteral("服务开始进入客户端连接监听状态...");
const QString kConnected = QStringLiteral("√连接SQL服务成功！");
constexpr int kWaitMs = 60'000;

struct NotifyMessage {
    qint64 atMs;  // since the socket was made
    QByteArray text;
};

// The service manager's end of the notify channel: a datagram socket bound to a file or to an
// abstract name, read without blocking.
class NotifySocket final {
public:
    // `abstract`: a name in the abstract namespace ("@..." in NOTIFY_SOCKET), else a file in `folder`.
    NotifySocket(const QString& folder, bool abstract)
    {
        m_clock.start();
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socklen_t length = 0;
        if (abstract) {
            const QByteArray name = "bathsrv-notify-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
            length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
            m_variable = "@" + name;
        } else {
            const QByteArray path = QFile::encodeName(folder + QStringLiteral("/notify.sock"));
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
            length = sizeof address;
            m_variable = path;
        }
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool isBound() const { return m_bound; }
    // The value of NOTIFY_SOCKET for the service.
    QString variable() const { return QString::fromUtf8(m_variable); }

    // Takes every datagram that has arrived.
    void read()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0)
                return;
            m_messages.append({m_clock.elapsed(), QByteArray(buffer, int(got))});
        }
    }
    const QList<NotifyMessage>& messages() const { return m_messages; }
    qint64 now() const { return m_clock.elapsed(); }

    // Messages that hold `assignment` as one of their lines.
    QList<NotifyMessage> with(const QByteArray& assignment) const
    {
        QList<NotifyMessage> found;
        for (const NotifyMessage& message : m_messages) {
            if (message.text.split('\n').contains(assignment))
                found.append(message);
        }
        return found;
    }
    // The STATUS= values, in order of arrival.
    QStringList statuses() const
    {
        QStringList found;
        for (const NotifyMessage& message : m_messages) {
            for (const QByteArray& line : message.text.split('\n')) {
                if (line.startsWith("STATUS="))
                    found << QString::fromUtf8(line.mid(7));
            }
        }
        return found;
    }

private:
    QElapsedTimer m_clock;
    int m_fd = -1;
    bool m_bound = false;
    QByteArray m_variable;
    QList<NotifyMessage> m_messages;
};

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

QString uniqueSlot()
{
    return QStringLiteral("bathsrv-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The longest pause between two consecutive messages among `messages`.
qint64 longestGap(const QList<NotifyMessage>& messages)
{
    qint64 gap = 0;
    for (qsizetype i = 1; i < messages.size(); ++i)
        gap = std::max(gap, messages.at(i).atMs - messages.at(i - 1).atMs);
    return gap;
}

}  // namespace

class TestServiceSupervision : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(kBinary), qPrintable(kBinary));
        QVERIFY2(!bathsrv::test::fakeTimeLibrary().isEmpty(), "faketime is not installed");
    }

    void init()
    {
        m_dir = std::make_unique<TempAppDir>();
        QVERIFY(m_dir->isValid());
        m_port = freeUdpPort();
        QVERIFY(m_port != 0);
        m_dir->write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" +
                                                       QByteArray::number(m_port) + "\r\n");
        QProcess init;
        init.setProcessEnvironment(environment(uniqueSlot(), 0));
        init.start(kBinary, {QStringLiteral("--app-dir"), m_dir->path(), QStringLiteral("init-db"), QStringLiteral("--demo")});
        QVERIFY(init.waitForFinished(kWaitMs));
        QCOMPARE(init.exitCode(), 0);
    }

    void readinessStatusAndStop_data()
    {
        QTest::addColumn<bool>("abstract");
        QTest::newRow("socket file") << false;
        QTest::newRow("abstract socket") << true;
    }
    // Ready once the discovery port answers; the status follows the connection and the first
    // billing pass (clocks 60 times faster); SIGTERM says it is stopping before the process ends.
    void readinessStatusAndStop()
    {
        QFETCH(bool, abstract);
        NotifySocket notify(m_dir->path(), abstract);
        QVERIFY(notify.isBound());
        QProcessEnvironment env = environment(uniqueSlot(), 60);
        env.insert(QStringLiteral("NOTIFY_SOCKET"), notify.variable());
        StampedProcess service(kBinary, {QStringLiteral("--headless"), QStringLiteral("--app-dir"), m_dir->path()}, env,
                               m_dir->path());
        QVERIFY(service.started(kWaitMs));

        QVERIFY2(waitUntil(service, notify, [&notify] { return !notify.with("READY=1").isEmpty(); }),
                 qPrintable(service.describe()));
        // Ready means bound: a workstation that asks now is answered.
        QUdpSocket workstation;
        QVERIFY(workstation.bind(QHostAddress::LocalHost, 0));
        workstation.writeDatagram(QByteArray("PC01|connect"), QHostAddress::LocalHost, m_port);
        QVERIFY(workstation.waitForReadyRead(kWaitMs));
        QVERIFY(workstation.receiveDatagram().senderPort() == int(m_port));
        // Readiness is told once, in the first message, with the status of a service that has
        // not connected yet.
        QCOMPARE(notify.with("READY=1").size(), 1);
        const QByteArray first = notify.messages().at(0).text;
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^READY=1\nSTATUS=not connected since \d{4}-\d\d-\d\d \d\d:\d\d:\d\d; no billing pass yet$)"))
                     .match(QString::fromUtf8(first))
                     .hasMatch(),
                 first.constData());

        const QRegularExpression connected(QStringLiteral(R"(^connected since \d{4}-\d\d-\d\d \d\d:\d\d:\d\d; no billing pass yet$)"));
        const QRegularExpression passed(QStringLiteral(
            R"(^connected since \d{4}-\d\d-\d\d \d\d:\d\d:\d\d; last billing pass \d{4}-\d\d-\d\d \d\d:\d\d:\d\d completed: 5 bills, 5 segments, 12 lines written$)"));
        QVERIFY2(waitUntil(service, notify,
                           [&] {
                               const QStringList s = notify.statuses();
                               return std::any_of(s.begin(), s.end(), [&](const QString& l) { return passed.match(l).hasMatch(); });
                           }),
                 qPrintable(notify.statuses().join(QStringLiteral(" / ")) + service.describe()));
        const QStringList statuses = notify.statuses();
        const auto connectedAt = std::find_if(statuses.begin(), statuses.end(),
                                              [&](const QString& l) { return connected.match(l).hasMatch(); });
        QVERIFY2(connectedAt != statuses.end(), qPrintable(statuses.join(QStringLiteral(" / "))));
        QVERIFY(statuses.indexOf(*connectedAt) > 0);
        QVERIFY(notify.with("STOPPING=1").isEmpty());

        QCOMPARE(service.terminate(kWaitMs), 0);
        notify.read();
        QCOMPARE(notify.with("STOPPING=1").size(), 1);
        QCOMPARE(notify.messages().last().text, QByteArray("STOPPING=1"));
        // No watchdog was asked for.
        QVERIFY(notify.with("WATCHDOG=1").isEmpty());
    }

    void watchdogOnlyForThisProcess_data()
    {
        QTest::addColumn<QString>("watchdogPid");  // "absent", "own" or a pid
        QTest::addColumn<bool>("expected");
        QTest::newRow("no WATCHDOG_PID") << QStringLiteral("absent") << true;
        QTest::newRow("WATCHDOG_PID is the service") << QStringLiteral("own") << true;
        QTest::newRow("WATCHDOG_PID is another process") << QStringLiteral("1") << false;
    }
    // WATCHDOG_USEC of 0.4 s asks for a message every 0.2 s. The service runs on the real clock.
    void watchdogOnlyForThisProcess()
    {
        QFETCH(QString, watchdogPid);
        QFETCH(bool, expected);
        NotifySocket notify(m_dir->path(), false);
        QVERIFY(notify.isBound());
        QProcessEnvironment env = environment(uniqueSlot(), 0);
        env.insert(QStringLiteral("NOTIFY_SOCKET"), notify.variable());
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));
        QString program = kBinary;
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--app-dir"), m_dir->path()};
        if (watchdogPid == QLatin1String("own")) {
            // The shell's pid becomes the service's by exec, as systemd sets it for its child.
            arguments.prepend(kBinary);
            arguments.prepend(QStringLiteral("export WATCHDOG_PID=$$; exec \"$0\" \"$@\""));
            arguments.prepend(QStringLiteral("-c"));
            program = QStringLiteral("/bin/sh");
        } else if (watchdogPid != QLatin1String("absent")) {
            env.insert(QStringLiteral("WATCHDOG_PID"), watchdogPid);
        }
        StampedProcess service(program, arguments, env, m_dir->path());
        QVERIFY(service.started(kWaitMs));
        QVERIFY2(waitUntil(service, notify, [&notify] { return !notify.with("READY=1").isEmpty(); }),
                 qPrintable(service.describe()));

        // Three seconds: about fifteen messages; generous bounds for a loaded machine.
        const qint64 from = notify.now();
        waitUntil(service, notify, [&] { return notify.now() - from >= 3000; });
        const qsizetype count = notify.with("WATCHDOG=1").size();
        if (expected) {
            QVERIFY2(count >= 5, qPrintable(QString::number(count)));
            QVERIFY2(count <= 40, qPrintable(QString::number(count)));
        } else {
            QCOMPARE(count, qsizetype(0));
        }
        QCOMPARE(service.terminate(kWaitMs), 0);
    }

    // A billing pass waits on a database another connection holds locked for writing (up to the
    // connection's four-second busy time-out): while it waits, the event loop sends no watchdog
    // message, so a service stuck longer than the watchdog interval is restarted.
    void noWatchdogWhileTheEventLoopIsBlocked()
    {
        SqliteConnection holder(m_dir->file(QStringLiteral("zy_sos.db")), false, 0);
        holder.open();
        holder.execute(QStringLiteral("begin exclusive"));

        NotifySocket notify(m_dir->path(), false);
        QVERIFY(notify.isBound());
        QProcessEnvironment env = environment(uniqueSlot(), 0);
        env.insert(QStringLiteral("NOTIFY_SOCKET"), notify.variable());
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));
        StampedProcess service(kBinary, {QStringLiteral("--headless"), QStringLiteral("--app-dir"), m_dir->path()}, env,
                               m_dir->path());
        QVERIFY(service.started(kWaitMs));

        // The embedded database is in WAL mode, so the connection opens past the lock; the first
        // write (the connect step's node stamp, or a billing pass) waits for the writer lock, then
        // gives up.
        QVERIFY2(waitUntil(service, notify, [&service] { return service.texts().contains(kConnected); }),
                 qPrintable(service.describe()));
        const auto failedWrite = [&service] {
            return service.texts().contains(QStringLiteral("database is locked"));
        };
        QVERIFY2(waitUntil(service, notify, failedWrite), qPrintable(service.describe()));
        // The loop runs again after the failed write: the next message ends the pause.
        const qsizetype atFailure = notify.with("WATCHDOG=1").size();
        QVERIFY(waitUntil(service, notify, [&] { return notify.with("WATCHDOG=1").size() > atFailure; }));
        const qsizetype beforeRelease = notify.with("WATCHDOG=1").size();
        QVERIFY2(beforeRelease >= 10, qPrintable(QString::number(beforeRelease)));
        QVERIFY2(longestGap(notify.with("WATCHDOG=1")) >= 3000,
                 qPrintable(QString::number(longestGap(notify.with("WATCHDOG=1")))));

        // Let go: a billing pass completes and the watchdog goes on.
        holder.execute(QStringLiteral("rollback"));
        holder.close();
        const auto completed = [&notify] {
            const QStringList statuses = notify.statuses();
            return !statuses.isEmpty() && statuses.last().contains(QStringLiteral(" completed: "));
        };
        QVERIFY2(waitUntil(service, notify, completed), qPrintable(notify.statuses().join(QLatin1Char('\n'))));
        const qsizetype atCompletion = notify.with("WATCHDOG=1").size();
        QVERIFY(waitUntil(service, notify, [&] { return notify.with("WATCHDOG=1").size() >= atCompletion + 5; }));
        const QStringList statuses = notify.statuses();
        QVERIFY2(statuses.size() >= 3, qPrintable(statuses.join(QLatin1Char('\n'))));
        QVERIFY2(statuses.at(0).startsWith(QStringLiteral("not connected since ")), qPrintable(statuses.at(0)));
        for (const QString& status : statuses.mid(1))
            QVERIFY2(status.startsWith(QStringLiteral("connected since ")), qPrintable(status));
        QCOMPARE(service.terminate(kWaitMs), 0);
    }

private:
    static QProcessEnvironment environment(const QString& slot, int clockSpeed)
    {
        QProcessEnvironment env = bathsrv::test::programEnvironment(clockSpeed, bathsrv::test::demoAfternoon());
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"), slot);
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        env.remove(QStringLiteral("WATCHDOG_USEC"));
        env.remove(QStringLiteral("WATCHDOG_PID"));
        return env;
    }

    // Reads the service's output and the notify socket until `done` holds or the wait runs out.
    static bool waitUntil(StampedProcess& service, NotifySocket& notify, const std::function<bool()>& done)
    {
        return service.waitFor(
            [&](const QList<StampedLine>&) {
                notify.read();
                return done();
            },
            kWaitMs);
    }

    std::unique_ptr<TempAppDir> m_dir;
    quint16 m_port = 0;
};

QTEST_GUILESS_MAIN(TestServiceSupervision)
#include "tst_service_supervision.moc"
