// What a running bathsrv maps into memory, read from /proc/<pid>/maps of real processes: the
// service without windows maps no GUI library (Qt Gui, Qt Widgets, X11), while the tray program,
// which bathsrv with no command runs in its own place, does. The executable's own dependencies,
// as the dynamic loader resolves them, name no GUI library either, so no command loads one.
#include "support/temp_app_dir.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QUuid>

#include <memory>

using bathsrv::test::TempAppDir;

namespace {

const QString kBinary = QStringLiteral(BATHSRV_BINARY);
const QString kTrayBinary = QStringLiteral(BATHSRV_TRAY_BINARY);
const QString kListening = QStringLiteral("服务开始进入客户端连接监听状态...");
constexpr int kWaitMs = 60'000;

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

// File names of the shared objects mapped by a process, e.g. "libQt6Core.so.6.4.2".
QStringList mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString name = QFileInfo(QString::fromLocal8Bit(line.mid(slash))).fileName();
        if (name.contains(QLatin1String(".so")) && !names.contains(name))
            names << name;
    }
    return names;
}

bool anyStartsWith(const QStringList& names, const QString& prefix)
{
    for (const QString& name : names)
        if (name.startsWith(prefix))
            return true;
    return false;
}

bool serviceLogHolds(const TempAppDir& dir, const QString& text)
{
    QDirIterator files(dir.file(QStringLiteral("ServiceLog")), {QStringLiteral("*.log")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text))
            return true;
    }
    return false;
}

}  // namespace

class TestLeanProcess final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<TempAppDir>();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(m_home->isValid());
        const quint16 port = freeUdpPort();
        QVERIFY(port != 0);
        m_dir->write(QStringLiteral("system.ini"),
                     "[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" + QByteArray::number(port) + "\r\n");
    }

    void runningProcessMaps_data()
    {
        QTest::addColumn<bool>("headless");
        QTest::addColumn<QString>("executable");  // what /proc/<pid>/exe names once running
        QTest::addColumn<QStringList>("mapped");
        QTest::addColumn<QStringList>("notMapped");
        QTest::newRow("bathsrv --headless")
            << true << kBinary << QStringList{QStringLiteral("libQt6Core.so"), QStringLiteral("libQt6Network.so")}
            << QStringList{QStringLiteral("libQt6Gui.so"), QStringLiteral("libQt6Widgets.so"), QStringLiteral("libX11.so")};
        // The same reading sees the GUI libraries where they are: the tray program, in the
        // process bathsrv started as.
        QTest::newRow("bathsrv, the tray program")
            << false << kTrayBinary
            << QStringList{QStringLiteral("libQt6Core.so"), QStringLiteral("libQt6Gui.so"), QStringLiteral("libQt6Widgets.so")}
            << QStringList{};
    }

    void runningProcessMaps()
    {
        QFETCH(bool, headless);
        QFETCH(QString, executable);
        QFETCH(QStringList, mapped);
        QFETCH(QStringList, notMapped);

        QProcess program;
        program.setProcessEnvironment(environment());
        QStringList arguments{QStringLiteral("--app-dir"), m_dir->path()};
        if (headless)
            arguments.prepend(QStringLiteral("--headless"));
        program.start(kBinary, arguments);
        QVERIFY(program.waitForStarted(kWaitMs));
        auto stop = qScopeGuard([&program] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(kWaitMs);
            }
        });
        // Fully started: the show step has bound the port and logged it.
        QTRY_VERIFY_WITH_TIMEOUT(serviceLogHolds(*m_dir, kListening), kWaitMs);
        QCOMPARE(program.state(), QProcess::Running);

        const qint64 pid = program.processId();
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath(),
                 QFileInfo(executable).canonicalFilePath());
        const QStringList libraries = mappedLibraries(pid);
        for (const QString& library : mapped)
            QVERIFY2(anyStartsWith(libraries, library), qPrintable(library + QStringLiteral(" not in ") + libraries.join(u' ')));
        for (const QString& library : notMapped)
            QVERIFY2(!anyStartsWith(libraries, library), qPrintable(library + QStringLiteral(" in ") + libraries.join(u' ')));

        program.terminate();
        QVERIFY(program.waitForFinished(kWaitMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // Every command runs in the same executable: what the loader resolves for it, before any
    // command chooses, holds no GUI library.
    void executableNeedsNoGuiLibrary()
    {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {kBinary});
        QVERIFY(ldd.waitForFinished(kWaitMs));
        QCOMPARE(ldd.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        QVERIFY2(out.contains(QLatin1String("libQt6Core.so.6")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("libQt6Network.so.6")), qPrintable(out));
        for (const char* library : {"libQt6Gui.so", "libQt6Widgets.so", "libX11.so", "libxcb.so", "libGL"})
            QVERIFY2(!out.contains(QLatin1String(library)), qPrintable(out));
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"),
                   QStringLiteral("bathsrv-tst-lean-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        // The tray program registers itself to start with the session: in folders of this test.
        env.insert(QStringLiteral("HOME"), m_home->filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_home->filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->path());
        return env;
    }

    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_home;
};

QTEST_GUILESS_MAIN(TestLeanProcess)
#include "tst_lean_process.moc"
