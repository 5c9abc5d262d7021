// The tray program as the bathsrv executable runs it, in processes of its own on the offscreen
// platform: a fresh application folder with a SQLite system.ini, a free UDP port, an instance
// slot and autostart folders of its own, so nothing here touches the machine's.
#include "support/temp_app_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

using bathsrv::test::TempAppDir;

namespace {

const QString kBinary = QStringLiteral(BATHSRV_BINARY);
const QString kListening = QStringLiteral("服务开始进入客户端连接监听状态...");
const QString kConnected = QStringLiteral("√连接SQL服务成功！");
constexpr int kProcessTimeoutMs = 60'000;

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

// Every line of the service log files written so far.
QStringList serviceLogLines(const TempAppDir& dir)
{
    QStringList lines;
    QDirIterator files(dir.file(QStringLiteral("ServiceLog")), {QStringLiteral("*.log")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}

int linesContaining(const QStringList& lines, const QString& text)
{
    int count = 0;
    for (const QString& line : lines)
        count += line.contains(text) ? 1 : 0;
    return count;
}

}  // namespace

class TestTrayProgram final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void withoutDisplay();
    void secondStartHandsOverToTheFirst();

private:
    QProcessEnvironment environment() const;

    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_home;
    quint16 m_port = 0;
};

void TestTrayProgram::init()
{
    m_dir = std::make_unique<TempAppDir>();
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(m_home->isValid());
    m_port = freeUdpPort();
    QVERIFY(m_port != 0);
    m_dir->write(QStringLiteral("system.ini"),
                 "[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" + QByteArray::number(m_port) + "\r\n");
}

QProcessEnvironment TestTrayProgram::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"),
               QStringLiteral("bathsrv-tst-tray-program-%1-%2").arg(QCoreApplication::applicationPid()).arg(m_port));
    env.insert(QStringLiteral("HOME"), m_home->filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_home->filePath(QStringLiteral("xdg")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->path());
    return env;
}

void TestTrayProgram::withoutDisplay()
{
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(kBinary, {QStringLiteral("--app-dir"), m_dir->path()});
    QVERIFY(program.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("--headless")), qPrintable(err));
    // Nothing was started: no log, no database file.
    QVERIFY(!QFileInfo::exists(m_dir->file(QStringLiteral("ServiceLog"))));
    QVERIFY(!QFileInfo::exists(m_dir->file(QStringLiteral("zy_sos.db"))));
}

void TestTrayProgram::secondStartHandsOverToTheFirst()
{
    // The operator's first step: the tables the service expects.
    QProcess initDb;
    initDb.setProcessEnvironment(environment());
    initDb.start(kBinary, {QStringLiteral("init-db"), QStringLiteral("--app-dir"), m_dir->path()});
    QVERIFY(initDb.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(initDb.exitCode(), 0);

    QProcess first;
    first.setProcessEnvironment(environment());
    first.start(kBinary, {QStringLiteral("--app-dir"), m_dir->path()});
    QVERIFY(first.waitForStarted(kProcessTimeoutMs));
    auto stopFirst = qScopeGuard([&first] {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(kProcessTimeoutMs);
        }
    });
    // The window has been shown: the show step has bound the port and said so.
    QTRY_VERIFY_WITH_TIMEOUT(linesContaining(serviceLogLines(*m_dir), kListening) == 1, kProcessTimeoutMs);
    // Creating the window registered the program to start with the session.
    QVERIFY(QFileInfo::exists(m_home->filePath(QStringLiteral("xdg/autostart/brennic_server.desktop")))
            || QFileInfo::exists(m_home->filePath(QStringLiteral("config/autostart/brennic_server.desktop"))));

    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(kBinary, {QStringLiteral("--app-dir"), m_dir->path()});
    QVERIFY(second.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    // The first goes on with its cycle (connect step ten seconds after hiding) and the second
    // left no trace: one show step, no port conflict.
    QTRY_VERIFY_WITH_TIMEOUT(linesContaining(serviceLogLines(*m_dir), kConnected) >= 1, kProcessTimeoutMs);
    const QStringList lines = serviceLogLines(*m_dir);
    QCOMPARE(linesContaining(lines, kListening), 1);
    QCOMPARE(linesContaining(lines, QStringLiteral("Could not bind")), 0);

    // A stop request closes the window the way the menu's exit does, and the program ends.
    first.terminate();
    QVERIFY(first.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestTrayProgram)
#include "tst_tray_program.moc"
