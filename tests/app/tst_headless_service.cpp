// bathsrv --headless as a real process on an embedded database, its clocks run 60 times
// faster by faketime so the service's timeline passes in seconds: its log on stdout, a
// workstation's datagram, the single-instance slot, and SIGTERM.
#include "db/sqlite/sqlite_connection.h"
#include "support/stamped_process.h"
#include "support/temp_app_dir.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

using bathsrv::test::StampedLine;
using bathsrv::test::StampedProcess;
using bathsrv::test::TempAppDir;
using bathsrv::test::fakeTimeLibrary;

namespace {

const QString kBinary = QStringLiteral(BATHSRV_BINARY);
const QString kListening = QStringLiteral("服务开始进入客户端连接监听状态...");
const QString kNotInstalled = QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装");
const QString kConnected = QStringLiteral("√连接SQL服务成功！");
const QString kConnectFailed = QStringLiteral("连接SQL服务器失败!");
const QString kPortTaken = QStringLiteral("Could not bind socket. Address and port are already in use.");
// Generous: a sanitized build on a loaded two-core machine starts slowly.
constexpr int kWaitMs = 60'000;

QProcessEnvironment serviceEnvironment(const QString& slot, bool fast = false)
{
    QProcessEnvironment env = bathsrv::test::programEnvironment(fast ? 60 : 0);
    env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"), slot);
    return env;
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

bool runToEnd(const QStringList& arguments, const QString& workDir, QString* out = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.setProcessEnvironment(serviceEnvironment(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    p.start(kBinary, arguments);
    const bool done = p.waitForFinished(kWaitMs);
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A headless service process whose stdout is read line by line, time stamps taken off.
class Service {
public:
    Service(const QString& appDir, const QString& slot, bool fast = true, const QStringList& extra = {})
        : m_process(kBinary, QStringList{QStringLiteral("--headless"), QStringLiteral("--app-dir"), appDir} + extra,
                    serviceEnvironment(slot, fast), appDir)
    {
    }

    bool started() { return m_process.started(kWaitMs); }
    QStringList lines() const { return m_process.texts(); }
    const QList<StampedLine>& stampedLines() const { return m_process.lines(); }
    bool stampsOk() const { return m_process.stampsOk(); }

    bool waitFor(const std::function<bool(const QStringList&)>& done, int timeoutMs = kWaitMs)
    {
        return m_process.waitFor([this, &done](const QList<StampedLine>&) { return done(m_process.texts()); },
                                 timeoutMs);
    }
    bool waitForLine(const QString& line, int timeoutMs = kWaitMs)
    {
        return waitFor([&line](const QStringList& lines) { return lines.contains(line); }, timeoutMs);
    }
    int terminate() { return m_process.terminate(kWaitMs); }
    int waitForExit() { return m_process.waitForExit(kWaitMs); }
    QString describe() { return m_process.describe(); }

private:
    StampedProcess m_process;
};

QString uniqueSlot()
{
    return QStringLiteral("bathsrv-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

class TestHeadlessService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(kBinary), qPrintable(kBinary));
        QVERIFY2(!fakeTimeLibrary().isEmpty(), "faketime is not installed");
    }

    void init()
    {
        m_dir = std::make_unique<TempAppDir>();
        QVERIFY(m_dir->isValid());
        m_port = freeUdpPort();
        QVERIFY(m_port != 0);
        m_dir->write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" +
                                                       QByteArray::number(m_port) + "\r\n");
        QVERIFY(runToEnd({QStringLiteral("--app-dir"), m_dir->path(), QStringLiteral("init-db"), QStringLiteral("--demo")},
                         m_dir->path()));
    }

    void runsTheServiceUntilTerminated()
    {
        Service service(m_dir->path(), uniqueSlot());
        QVERIFY(service.started());
        QVERIFY2(service.waitForLine(kConnected), qPrintable(service.describe()));
        QCOMPARE(service.lines().mid(0, 3), (QStringList{kListening, kNotInstalled, kConnected}));
        QVERIFY(service.stampsOk());

        // A workstation asks for the login and gets it, and the request is logged.
        QUdpSocket workstation;
        QVERIFY(workstation.bind(QHostAddress::LocalHost, 0));
        workstation.writeDatagram(QByteArray("PC01|connect"), QHostAddress::LocalHost, m_port);
        QVERIFY(workstation.waitForReadyRead(kWaitMs));
        const QNetworkDatagram reply = workstation.receiveDatagram();
        QCOMPARE(reply.senderPort(), int(m_port));
        const QString text = QString::fromLatin1(reply.data());
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d+\.\d+\.\d+\.\d+\|sa\|\|zy_sos\.db\|$)")).match(text).hasMatch(),
                 qPrintable(text));
        QVERIFY2(service.waitForLine(QStringLiteral("127.0.0.1 PC01 请求登陆....")), qPrintable(service.describe()));

        // Every open demonstration bill is charged by the running service.
        QVERIFY2(waitForCharges(), qPrintable(service.describe()));

        QCOMPARE(service.terminate(), 0);
        QVERIFY(service.stampsOk());
        // Nothing failed on the way: no line beyond the ones this run explains.
        for (const QString& line : service.lines())
            QVERIFY2(line == kListening || line == kNotInstalled || line == kConnected ||
                         line == QStringLiteral("127.0.0.1 PC01 请求登陆...."),
                     qPrintable(line));

        // The same lines, stamped, in the day's log file.
        const QDir logs(m_dir->file(QStringLiteral("ServiceLog")));
        const QStringList files = logs.entryList({QStringLiteral("log*.log")}, QDir::Files);
        QVERIFY2(!files.isEmpty(), qPrintable(logs.path()));
        QString logged;
        for (const QString& file : files)
            logged += m_dir->read(QStringLiteral("ServiceLog/") + file);
        QVERIFY(logged.contains(kConnected));
        QVERIFY(logged.contains(kListening));
    }

    void secondStartHandsOverAndEnds()
    {
        const QString slot = uniqueSlot();
        Service first(m_dir->path(), slot, false);
        QVERIFY(first.started());
        QVERIFY2(first.waitForLine(kNotInstalled), qPrintable(first.describe()));

        QProcess second;
        second.setProcessEnvironment(serviceEnvironment(slot));
        second.start(kBinary, {QStringLiteral("--headless"), QStringLiteral("--app-dir"), m_dir->path()});
        QVERIFY(second.waitForFinished(kWaitMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());

        // The first one is told and goes on.
        QVERIFY2(first.waitFor([](const QStringList& lines) {
            return std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.contains(QStringLiteral("恢复")); });
        }),
                 qPrintable(first.describe()));
        QCOMPARE(first.terminate(), 0);
    }

    // `bathsrv quit` asks the running service to end as its exit does and waits until it has;
    // with none running there is nobody to ask, and only the task service is seen to.
    void quitEndsTheRunningService()
    {
        const QString slot = uniqueSlot();
        Service service(m_dir->path(), slot, false);
        QVERIFY(service.started());
        QVERIFY2(service.waitForLine(kNotInstalled), qPrintable(service.describe()));
        const auto quit = [&slot] {
            QProcess p;
            p.setProcessEnvironment(serviceEnvironment(slot));
            p.start(kBinary, {QStringLiteral("quit")});
            const bool done = p.waitForFinished(kWaitMs) && p.exitStatus() == QProcess::NormalExit;
            return std::pair{done ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
        };
        const auto [code, out] = quit();
        QCOMPARE(code, 0);
        QCOMPARE(out, QStringLiteral("bathsrv quit: the running service has ended.\n"));
        QCOMPARE(service.waitForExit(), 0);

        const auto [again, said] = quit();
        QCOMPARE(again, 0);
        QVERIFY2(said.startsWith(QStringLiteral("bathsrv quit: no service runs; stopping and removing the task service.\n")),
                 qPrintable(said));
    }

    // The first pass over the demonstration bills prints what it charged after the service log.
    void showsTheCharges()
    {
        Service service(m_dir->path(), uniqueSlot(), true, {QStringLiteral("--show-charges")});
        QVERIFY(service.started());
        const QString basic = QStringLiteral("计费 KD\\d{10} 牡丹厅 包房费 1\\.00 × 100\\.00 = 100\\.00 \\(.+ 至 .+\\)");
        const QRegularExpression pattern(QStringLiteral("^") + basic + QStringLiteral("$"));
        QVERIFY2(service.waitFor([&pattern](const QStringList& lines) {
            return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return pattern.match(l).hasMatch(); });
        }),
                 qPrintable(service.describe()));
        QCOMPARE(service.lines().mid(0, 3), (QStringList{kListening, kNotInstalled, kConnected}));
        QVERIFY(service.stampsOk());
        QCOMPARE(service.terminate(), 0);
        // Charges are shown, not logged.
        QDir logs(m_dir->file(QStringLiteral("ServiceLog")));
        for (const QString& file : logs.entryList(QDir::Files))
            QVERIFY(!m_dir->read(QStringLiteral("ServiceLog/") + file).contains("计费 KD"));
    }

    // A request's log line reaches the day's log file while the service runs on: the file is
    // written by a timer, not only at the end.
    void logLinesReachTheFileWhileRunning()
    {
        Service service(m_dir->path(), uniqueSlot());
        QVERIFY(service.started());
        QVERIFY2(service.waitForLine(kConnected), qPrintable(service.describe()));
        QUdpSocket workstation;
        QVERIFY(workstation.bind(QHostAddress::LocalHost, 0));
        workstation.writeDatagram(QByteArray("PC07|connect"), QHostAddress::LocalHost, m_port);
        QVERIFY(workstation.waitForReadyRead(kWaitMs));

        QElapsedTimer waited;
        waited.start();
        while (!serviceLogText().contains(QStringLiteral("127.0.0.1 PC07 请求登陆....")) && waited.elapsed() < kWaitMs)
            QTest::qWait(50);
        QVERIFY2(serviceLogText().contains(QStringLiteral("127.0.0.1 PC07 请求登陆....")), qPrintable(serviceLogText()));
        QVERIFY2(service.waitForLine(QStringLiteral("127.0.0.1 PC07 请求登陆....")), qPrintable(service.describe()));
        QCOMPARE(service.terminate(), 0);
    }

    // Many requests answered, then SIGTERM at once, before the log's timer has come round: every
    // request's line is on stdout and in the file, in order, nothing twice.
    void stopLeavesEveryLogLine()
    {
        Service service(m_dir->path(), uniqueSlot(), false);
        QVERIFY(service.started());
        QVERIFY2(service.waitForLine(kConnected, 2 * kWaitMs), qPrintable(service.describe()));
        QUdpSocket workstation;
        QVERIFY(workstation.bind(QHostAddress::LocalHost, 0));
        const int count = 400;
        const int perBurst = 16;  // well inside the socket buffers
        int answered = 0;
        for (int sent = 0; sent < count; sent += perBurst) {
            for (int i = sent; i < sent + perBurst; ++i)
                workstation.writeDatagram(QByteArray("PC") + QByteArray::number(i) + "|connect", QHostAddress::LocalHost,
                                          m_port);
            QElapsedTimer waited;
            waited.start();
            while (answered < sent + perBurst && waited.elapsed() < kWaitMs) {
                while (workstation.hasPendingDatagrams()) {
                    workstation.receiveDatagram();
                    ++answered;
                }
                if (answered < sent + perBurst)
                    workstation.waitForReadyRead(100);
            }
        }
        QCOMPARE(answered, count);
        QCOMPARE(service.terminate(), 0);

        QStringList expected;
        for (int i = 0; i < count; ++i)
            expected.append(QStringLiteral("127.0.0.1 PC%1 请求登陆....").arg(i));
        QStringList onStdout = service.lines();
        onStdout.removeAll(kListening);
        onStdout.removeAll(kNotInstalled);
        onStdout.removeAll(kConnected);
        QCOMPARE(onStdout, expected);

        QStringList inFile;
        for (const QString& line : serviceLogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString text = line.mid(20);  // after "yyyy-MM-dd hh:mm:ss "
            if (text.contains(QStringLiteral("请求登陆")))
                inFile.append(text);
        }
        QCOMPARE(inFile, expected);
    }

    void portInUseStopsTheService()
    {
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, m_port));
        Service service(m_dir->path(), uniqueSlot());
        QVERIFY(service.started());
        QVERIFY2(service.waitForLine(kPortTaken), qPrintable(service.describe()));
        // Ten connect intervals of the faster clock pass without a connection attempt.
        QVERIFY(!service.waitFor([](const QStringList& lines) { return lines.size() > 1; }, 10'000));
        QCOMPARE(service.lines(), QStringList{kPortTaken});
        QCOMPARE(service.terminate(), 0);
    }

    // A first start in an empty folder, as a new user makes it: start-up creates an empty
    // system.ini (as the tray program does) and names it in the log; the connect step then finds
    // the file and tries the default settings every 10 seconds. Nothing listens on this machine's
    // SQL Server port, so every attempt fails. The empty settings mean the default UDP port 15800.
    void emptyFolderGetsSettingsFileAndRetries()
    {
        TempAppDir empty;
        QVERIFY(empty.isValid());
        QVERIFY2(waitForFreeDefaultPort(), "UDP port 15800 stays taken by another program");
        Service service(empty.path(), uniqueSlot());
        QVERIFY(service.started());
        QVERIFY2(service.waitFor([](const QStringList& lines) { return lines.count(kConnectFailed) >= 3; }),
                 qPrintable(service.describe()));
        QCOMPARE(service.terminate(), 0);

        const QString settings = QFileInfo(empty.file(QStringLiteral("system.ini"))).absoluteFilePath();
        QVERIFY(QFileInfo::exists(settings));
        QCOMPARE(QFileInfo(settings).size(), 0);
        const QStringList lines = service.lines();
        QVERIFY2(lines.size() >= 7, qPrintable(service.describe()));
        QCOMPARE(lines.mid(0, 3),
                 (QStringList{QStringLiteral("系统配置文件不存在, 已创建空文件: ") + settings +
                                  QStringLiteral(" (数据库连接设置写在其 [SETTING] 节)"),
                              kListening, kNotInstalled}));
        // The SQL Server driver this machine's ODBC offers, named once before the first attempt.
        QVERIFY2(lines.at(3).startsWith(QStringLiteral("SQL Server 驱动: ")), qPrintable(lines.at(3)));
        QVERIFY2(lines.at(3).contains(QStringLiteral(" (未设 odbcdriver, 选用本机最新的; ")), qPrintable(lines.at(3)));
        for (const QString& line : lines.mid(4))
            QCOMPARE(line, kConnectFailed);
        QVERIFY(service.stampsOk());

        // One attempt per connect interval: never sooner than 10 s (of the faster clock) after
        // the one before.
        QList<QDateTime> attempts;
        for (const StampedLine& line : service.stampedLines())
            if (line.text == kConnectFailed)
                attempts << line.at;
        for (qsizetype i = 1; i < attempts.size(); ++i)
            QVERIFY2(attempts.at(i - 1).secsTo(attempts.at(i)) >= 10, qPrintable(service.describe()));
    }

private:
    static bool waitForFreeDefaultPort()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kWaitMs) {
            QUdpSocket probe;
            if (probe.bind(QHostAddress::AnyIPv4, 15800))
                return true;
            QTest::qWait(500);
        }
        return false;
    }

    // Every file of ServiceLog/, in name order.
    QString serviceLogText() const
    {
        const QDir logs(m_dir->file(QStringLiteral("ServiceLog")));
        QString text;
        for (const QString& file : logs.entryList({QStringLiteral("log*.log")}, QDir::Files, QDir::Name))
            text += QString::fromUtf8(m_dir->read(QStringLiteral("ServiceLog/") + file));
        return text;
    }

    bool waitForCharges()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kWaitMs) {
            bathsrv::SqliteConnection db(m_dir->file(QStringLiteral("zy_sos.db")), false);
            db.open();
            if (db.query(QStringLiteral("select count(distinct kd_code) from cm_zd_mxb")).rows().at(0).at(0).asInteger() == 6)
                return true;
            db.close();
            QTest::qWait(200);
        }
        return false;
    }

    std::unique_ptr<TempAppDir> m_dir;
    quint16 m_port = 0;
};

QTEST_GUILESS_MAIN(TestHeadlessService)
#include "tst_headless_service.moc"
