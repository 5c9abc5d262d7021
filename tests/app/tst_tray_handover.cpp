// bathsrv with no command runs the tray program, bathsrv-tray, in its own place: found beside
// bathsrv (then in the installation's folder), started with the same arguments in the same
// process, told which bathsrv started it; a missing one is a clear error. Real copies of
// bathsrv in temporary folders, with a shell script or the real tray program beside them.
#include "app/tray_handover.h"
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

// The build passes both paths in as macros. This binary is only copied from, so that each test
// decides what lies beside bathsrv; the tray binary is linked to, not copied.
const QString kBinary = QStringLiteral(BATHSRV_BINARY);
const QString kTrayBinary = QStringLiteral(BATHSRV_TRAY_BINARY);
// An upper limit, not a delay: the waits below return as soon as their condition is met.
constexpr int kWaitMs = 60'000;

// Stands in for the tray program: writes down what it was given, and ends with exit code 7.
const QByteArray kStandIn =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "printf '%s\\n' \"$@\" > \"$dir/arguments\"\n"
    "echo $$ > \"$dir/pid\"\n"
    "printf '%s' \"$BATHSRV_LAUNCHING_PROGRAM\" > \"$dir/launcher\"\n"
    "exit 7\n";

// Binding to port 0 lets the system pick an unused port. The socket closes on return, which leaves
// the port free for the service to bind; 0 means that binding failed.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

// QFile::copy does not overwrite, so an existing target gives false. The permissions are set
// outright, so the copy can be run whatever mode the source had.
bool copyExecutable(const QString& from, const QString& to)
{
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
// The search for the autostart entry relies on this to try its second place.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class TestTrayHandover final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so no row sees
    // files an earlier one left. Replacing the pointer deletes the previous folder with its
    // contents.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_bathsrv = m_dir->filePath(QStringLiteral("bathsrv"));
        QVERIFY(copyExecutable(kBinary, m_bathsrv));
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("beside first, then installed")
            << QStringLiteral("/opt/bathsrv/bathsrv") << QStringLiteral("/usr/libexec/bathsrv")
            << QStringList{QStringLiteral("/opt/bathsrv/bathsrv-tray"), QStringLiteral("/usr/libexec/bathsrv/bathsrv-tray")};
        // When bathsrv already runs from the installed folder both places are the same, and the
        // path must be listed once, not twice.
        QTest::newRow("installed beside") << QStringLiteral("/usr/libexec/bathsrv/bathsrv")
                                          << QStringLiteral("/usr/libexec/bathsrv")
                                          << QStringList{QStringLiteral("/usr/libexec/bathsrv/bathsrv-tray")};
        // Without an own path there is no folder to look beside, so only the installed place
        // remains.
        QTest::newRow("own path unknown") << QString() << QStringLiteral("/usr/lib/x86_64-linux-gnu/bathsrv")
                                          << QStringList{QStringLiteral("/usr/lib/x86_64-linux-gnu/bathsrv/bathsrv-tray")};
    }
    void candidates()
    {
        QFETCH(QString, executable);
        QFETCH(QString, installed);
        QFETCH(QStringList, expected);
        QCOMPARE(bathsrv::trayProgramCandidates(executable, installed), expected);
    }

    void handsOverWithTheSameArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        // The space and the Chinese characters would show an argument that was split or recoded on
        // the way.
        QTest::newRow("application folder") << QStringList{QStringLiteral("--app-dir"), QStringLiteral("/srv/门店 1")};
        QTest::newRow("as one word") << QStringList{QStringLiteral("--app-dir=/srv/a b")};
        // Wrong use is told by bathsrv itself; nothing is handed over.
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--no-such-option")};
    }
    void handsOverWithTheSameArguments()
    {
        QFETCH(QStringList, arguments);
        // Written for the wrong-use row too: there the absent "arguments" file proves that a
        // runnable tray program was left alone, not that none was there.
        writeStandIn(kStandIn, QFileDevice::ExeOwner);
        const bool usage = arguments.contains(QStringLiteral("--no-such-option"));

        QProcess program;
        program.start(m_bathsrv, arguments);
        QVERIFY(program.waitForStarted(kWaitMs));
        // Read while the process is known to have started, because QProcess gives 0 once it has
        // ended.
        const qint64 pid = program.processId();
        QVERIFY(program.waitForFinished(kWaitMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        if (usage) {
            QCOMPARE(program.exitCode(), 2);
            QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("arguments"))));
            return;
        }
        QCOMPARE(program.exitCode(), 7);
        // The shell's printf uses its format once even with no arguments, so "none" leaves a
        // single newline. Otherwise each argument has its own line: the folder row gives
        // "--app-dir", then "/srv/门店 1".
        QCOMPARE(readText(m_dir->filePath(QStringLiteral("arguments"))),
                 arguments.isEmpty() ? QStringLiteral("\n") : arguments.join(u'\n') + u'\n');
        // The same process: a service manager or a terminal keeps the process it started.
        QCOMPARE(readText(m_dir->filePath(QStringLiteral("pid"))).trimmed(), QString::number(pid));
        // The script writes the variable without a newline, so the path has to match exactly.
        QCOMPARE(readText(m_dir->filePath(QStringLiteral("launcher"))), m_bathsrv);
    }

    void missingTrayProgram_data()
    {
        QTest::addColumn<bool>("present");  // a tray program file that may not be run
        QTest::newRow("no file") << false;
        QTest::newRow("not executable") << true;
    }
    void missingTrayProgram()
    {
        QFETCH(bool, present);
        // With no execute permission the file is there but cannot be run, and the outcome must be
        // the same as for no file at all.
        if (present)
            writeStandIn(kStandIn, {});
        QProcess program;
        program.start(m_bathsrv, {QStringLiteral("--app-dir"), m_dir->path()});
        QVERIFY(program.waitForFinished(kWaitMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 4);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        // The message is checked from both ends because the installed folder between them depends
        // on the build. That folder is searched too, so this test needs a machine where no
        // bathsrv-tray is installed there.
        QVERIFY2(err.startsWith(QStringLiteral("bathsrv: the tray program bathsrv-tray is not installed (looked for ") +
                                m_dir->filePath(QStringLiteral("bathsrv-tray")) + QStringLiteral(" and ")),
                 qPrintable(err));
        QVERIFY2(err.endsWith(QStringLiteral("/bathsrv/bathsrv-tray). Install it, or run `bathsrv --headless` to run "
                                             "the service without windows.\n")),
                 qPrintable(err));
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("arguments"))));
    }

    // The real tray program, reached through a link in bathsrv's folder, so that its own folder
    // is another: without --app-dir it works on bathsrv's folder, and the session starts bathsrv.
    void trayProgramWorksForTheBathsrvThatStartedIt()
    {
        QVERIFY(QFile::link(kTrayBinary, m_dir->filePath(QStringLiteral("bathsrv-tray"))));
        const quint16 port = freeUdpPort();
        QVERIFY(port != 0);
        QFile ini(m_dir->filePath(QStringLiteral("system.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The port is the one just found free, so the test does not depend on a fixed port being
        // unused.
        ini.write("[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" + QByteArray::number(port) + "\r\n");
        ini.close();
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // A new UUID gives each run its own value, so no two runs share one.
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"),
                   QStringLiteral("bathsrv-tst-handover-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        // The home and XDG folders all lie in the temporary folder, which keeps the autostart
        // entry read below out of the real user's settings.
        env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(m_bathsrv, QStringList{});
        QVERIFY(program.waitForStarted(kWaitMs));
        // A failed QVERIFY returns from the function at once. The guard then ends the program
        // while its QProcess and the home folder still exist; after a normal stop it does nothing.
        auto stop = qScopeGuard([&program] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(kWaitMs);
            }
        });
        const QString log = m_dir->filePath(QStringLiteral("ServiceLog"));
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(log, QStringLiteral("服务开始进入客户端连接监听状态...")), kWaitMs);
        // On Linux this link names the program the process runs now, so the started process id
        // must lead to the tray binary. Both sides are made canonical because either path may pass
        // through links.
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(program.processId())).canonicalFilePath(),
                 QFileInfo(kTrayBinary).canonicalFilePath());

        QString entry = readText(home.filePath(QStringLiteral("xdg/autostart/brennic_server.desktop")));
        if (entry.isEmpty())
            entry = readText(home.filePath(QStringLiteral("config/autostart/brennic_server.desktop")));
        // The newlines on both sides make this a match of the whole line: an entry that starts
        // ".../bathsrv-tray", or adds arguments, fails.
        QVERIFY2(entry.contains(QStringLiteral("\nExec=") + m_bathsrv + u'\n'), qPrintable(entry));

        // On Unix this sends SIGTERM, and the program must answer it with an orderly end and exit
        // code 0.
        program.terminate();
        QVERIFY(program.waitForFinished(kWaitMs));
        QCOMPARE(program.exitCode(), 0);
        // Nothing was written beside the real tray program.
        QVERIFY(!QFileInfo::exists(QFileInfo(kTrayBinary).absolutePath() + QStringLiteral("/ServiceLog")));
    }

private:
    // The permissions replace the old ones entirely, so `extra` alone decides whether the script
    // can be run. A failed check here returns only from this helper, not from the calling test.
    void writeStandIn(const QByteArray& script, QFileDevice::Permissions extra)
    {
        const QString path = m_dir->filePath(QStringLiteral("bathsrv-tray"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | extra));
    }

    // A folder that does not exist yet yields no files and so false, which lets the caller poll
    // before the first log is written. Files are read anew on each call; subfolders are not
    // searched.
    static bool logHolds(const QString& folder, const QString& text)
    {
        QDirIterator files(folder, {QStringLiteral("*.log")}, QDir::Files);
        while (files.hasNext())
            if (readText(files.next()).contains(text))
                return true;
        return false;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bathsrv;
};

// Only a QCoreApplication is made, so the test itself needs no display; the tray program gets the
// offscreen platform through its environment.
QTEST_GUILESS_MAIN(TestTrayHandover)
#include "tst_tray_handover.moc"
