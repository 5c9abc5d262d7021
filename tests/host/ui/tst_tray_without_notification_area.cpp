// The tray program as a process on a desktop without a notification area (Qt's offscreen
// platform has none): it says why its window stays on the taskbar, once, in the service log,
// and goes on with its cycle; a second start still hands over to it.
#include "support/temp_app_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

using bathsrv::test::TempAppDir;

namespace {

const QString kBinary = QStringLiteral(BATHSRV_BINARY);
const QString kListening = QStringLiteral("服务开始进入客户端连接监听状态...");
const QString kConnected = QStringLiteral("√连接SQL服务成功！");
const QString kNoNotificationArea = QStringLiteral(
    "桌面没有通知区域，无法显示托盘图标：窗口改为最小化到任务栏，退出请用窗口上的“退出服务程序”按钮。");
constexpr int kProcessTimeoutMs = 60'000;

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

// The service log files' lines without their time stamps ("yyyy-MM-dd hh:mm:ss ").
QStringList serviceLogLines(const TempAppDir& dir)
{
    QStringList lines;
    QDirIterator files(dir.file(QStringLiteral("ServiceLog")), {QStringLiteral("*.log")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.mid(20);
    }
    return lines;
}

}  // namespace

class TestTrayWithoutNotificationArea final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void staysOnTheTaskbarAndSaysWhy();
};

void TestTrayWithoutNotificationArea::staysOnTheTaskbarAndSaysWhy()
{
    TempAppDir dir;
    QTemporaryDir home;
    QVERIFY(dir.isValid());
    QVERIFY(home.isValid());
    const quint16 port = freeUdpPort();
    QVERIFY(port != 0);
    dir.write(QStringLiteral("system.ini"),
              "[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" + QByteArray::number(port) + "\r\n");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"),
               QStringLiteral("bathsrv-tst-no-tray-%1-%2").arg(QCoreApplication::applicationPid()).arg(port));
    env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home.filePath(QStringLiteral("xdg")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

    QProcess initDb;
    initDb.setProcessEnvironment(env);
    initDb.start(kBinary, {QStringLiteral("init-db"), QStringLiteral("--app-dir"), dir.path()});
    QVERIFY(initDb.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(initDb.exitCode(), 0);

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(kBinary, {QStringLiteral("--app-dir"), dir.path()});
    QVERIFY(program.waitForStarted(kProcessTimeoutMs));
    auto stop = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kProcessTimeoutMs);
        }
    });

    // The cycle goes on (hide step, connect step ten seconds later) with the window on the
    // taskbar; the reason was given once, after the show step's lines.
    QTRY_VERIFY_WITH_TIMEOUT(serviceLogLines(dir).contains(kConnected), kProcessTimeoutMs);
    QStringList lines = serviceLogLines(dir);
    QCOMPARE(lines.count(kNoNotificationArea), 1);
    QVERIFY(lines.indexOf(kListening) < lines.indexOf(kNoNotificationArea));
    QVERIFY(lines.indexOf(kNoNotificationArea) < lines.indexOf(kConnected));

    // A second start hands over to it and ends.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(kBinary, {QStringLiteral("--app-dir"), dir.path()});
    QVERIFY(second.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(program.state(), QProcess::Running);

    program.terminate();
    QVERIFY(program.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(serviceLogLines(dir).count(kNoNotificationArea), 1);
}

QTEST_GUILESS_MAIN(TestTrayWithoutNotificationArea)
#include "tst_tray_without_notification_area.moc"
