// The installed programs as a standard user runs them on Windows, where Program Files may not be
// written: under Wine the prefix belongs to an unprivileged Unix user (nobody) who runs every
// program, and the installed program folder is made root's, so that any write there fails as
// it would on Windows. The commands, the headless service and the tray program work in the data
// folder the installer made: they log, bill the demonstration data, answer workstations, start
// and stop the installer's task service without registering or removing it, find the Run value
// the installer wrote under a key they may not write, and the task editor saves the settings; a
// step Windows refuses (that Run value gone) is said once, in words, on the window too, and the
// service runs on.
// In the end the program folder is byte for byte what the installer left.
// Needs root (to run Wine as another user and hand the folder to root), as the package tests do:
// skipped otherwise (exit code 77).
#include "db/sqlite/sqlite_connection.h"
#include "support/stamped_process.h"
#include "windows/installed_programs.h"
#include "windows/wine_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace bathsrv;
using bathsrv::test::StampedLine;
using bathsrv::test::StampedProcess;
using bathsrv::test::WineSession;
using bathsrv::test::askLogin;
using bathsrv::test::countRows;
using bathsrv::test::deployedFiles;
using bathsrv::test::serviceLog;

namespace {

constexpr int kWaitMs = 180'000;
const QString kPrograms = QStringLiteral("C:\\Program Files\\bathsrv");
const QString kBathsrv = QStringLiteral("C:\\Program Files\\bathsrv\\bathsrv.exe");
const QString kTray = QStringLiteral("C:\\Program Files\\bathsrv\\bathsrv-tray.exe");
const QString kRunKey = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kMainTitle = QStringLiteral("后台服务程序");
const QString kEditorTitle = QStringLiteral("岚舟任务管理软件");
const QString kListening = QStringLiteral("服务开始进入客户端连接监听状态...");
const QString kInstallerService = QStringLiteral("[TolvaneTaskSvr] 定时任务服务由安装程序注册（C:\\Program Files\\bathsrv）："
                                                 "只启动、停止和查询，不在此安装或卸载");
const QString kRefusedRunValue = QStringLiteral("Failed to set data for 'brennic_server'：写入开机自动启动项"
                                                "（HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run）"
                                                "需要管理员权限，安装程序会写入它；服务照常运行");
// Where the window shows the notice of a refused step, in its client area (the status panel at
// 8,120, the notice at 12,160 in it, 329 x 28).
const QRect kNoticeArea(20, 280, 329, 28);

bool isLogin(const QByteArray& reply)
{
    return QRegularExpression(QStringLiteral(R"(^\d+\.\d+\.\d+\.\d+\|sa\|\|zy_sos\.db\|$)"))
        .match(QString::fromLatin1(reply))
        .hasMatch();
}

// Pixels of the red the window writes notices in, within `area` of the picture.
int redPixels(const QImage& picture, const QRect& area)
{
    int red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 70 && c.blue() < 70)
                ++red;
        }
    }
    return red;
}

QString windowLine(const QStringList& windows, const QString& title)
{
    for (const QString& line : windows) {
        if (line.section(QLatin1Char('\t'), 4) == title)
            return line;
    }
    return {};
}

}  // namespace

class TestWindowsStandardUser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(bathsrv::test::windowsInstaller()),
                 "the Windows installer was not built: run scripts/build-qt-windows.sh and "
                 "scripts/windows/build-sqlite-windows.sh, then scripts/build.sh asan");
        m_wine = std::make_unique<WineSession>(WineSession::Desktop::Shell, WineSession::User::Standard);
        QString error;
        QVERIFY2(m_wine->start(error), qPrintable(error));
        m_programs = QDir(m_wine->driveC()).filePath(QStringLiteral("Program Files/bathsrv"));
        m_data = QDir(m_wine->driveC()).filePath(QStringLiteral("ProgramData/bathsrv"));
        m_port = bathsrv::test::freeUdpPort();
        QVERIFY(m_port != 0);

        // The business's settings wait in the data folder; the installer keeps them.
        QVERIFY(QDir().mkpath(m_data));
        QFile ini(QDir(m_data).filePath(QStringLiteral("system.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" + QByteArray::number(m_port) + "\r\n");
        ini.close();
        QVERIFY(m_wine->giveToUser(QDir(m_wine->driveC()).filePath(QStringLiteral("ProgramData"))));

        // Installed (Wine takes the user for an administrator); the tray program the installer
        // started is ended, and from here on the program folder is Program Files to a standard user.
        const WineSession::Result install = m_wine->run(bathsrv::test::windowsInstaller(), {QStringLiteral("/S")}, kWaitMs);
        QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.describe()));
        QVERIFY2(WineSession::waitUntil([&] { return serviceLog(m_data).contains(kListening); }, kWaitMs, 500),
                 "the installer did not start the tray program");
        const WineSession::Result quit = m_wine->run(kBathsrv, {QStringLiteral("quit")}, kWaitMs);
        QVERIFY2(quit.finished && quit.exitCode == 0, qPrintable(quit.describe()));
        QVERIFY(m_wine->lockFromUser(m_programs));

        m_installed = bathsrv::test::checksums(m_programs);
        QStringList expected = deployedFiles() + QStringList{QStringLiteral("installation.ini"), QStringLiteral("uninstall.exe")};
        expected.sort();
        QStringList files;
        for (const QString& line : m_installed)
            files << line.section(QLatin1Char(' '), 0, 0);
        QCOMPARE(files, expected);

        // Nor may a standard user write the Run key: everyone reads it, nobody writes it (Wine
        // checks the key's security as Windows does).
        const WineSession::Result original = m_wine->probe({QStringLiteral("key-sddl"), kRunKey});
        QVERIFY2(original.finished && original.exitCode == 0, qPrintable(original.describe()));
        m_runKeySecurity = QString::fromUtf8(original.out).trimmed();
        QVERIFY(guardRunKey(true));

        // Refused indeed: a program of the user can write no file there.
        const WineSession::Result write =
            m_wine->run(QStringLiteral("reg"), {QStringLiteral("export"), QStringLiteral("HKCU\\Environment"),
                                                QStringLiteral("C:\\Program Files\\bathsrv\\probe.reg")},
                        kWaitMs);
        QVERIFY2(write.finished && write.exitCode != 0, qPrintable(write.describe()));
        QVERIFY(!QFile::exists(QDir(m_programs).filePath(QStringLiteral("probe.reg"))));
    }

    // The commands and the headless service from Program Files, in the data folder.
    void headlessServiceAsAStandardUser()
    {
        freshDemoDatabase();
        const WineSession::Command command =
            m_wine->command(kBathsrv, {QStringLiteral("--headless"), QStringLiteral("--show-charges")});
        StampedProcess service(command.program, command.arguments, m_wine->environment(), m_wine->driveC());
        QVERIFY(service.started(kWaitMs));
        const auto has = [&service](const QString& line) {
            return service.waitFor([&line](const QList<StampedLine>& lines) {
                return std::any_of(lines.begin(), lines.end(), [&line](const StampedLine& l) { return l.text == line; });
            }, kWaitMs);
        };
        QVERIFY2(has(QStringLiteral("√连接SQL服务成功！")), qPrintable(service.describe()));
        QCOMPARE(service.texts().mid(0, 5),
                 (QStringList{kListening, QStringLiteral("[TolvaneTaskSvr] 定时任务停止"), kInstallerService,
                              QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功"), QStringLiteral("√连接SQL服务成功！")}));
        QVERIFY(isLogin(askLogin(m_port)));
        QVERIFY2(service.waitFor([](const QList<StampedLine>& lines) {
            return std::any_of(lines.begin(), lines.end(), [](const StampedLine& l) { return l.text.startsWith(QStringLiteral("计费 ")); });
        }, kWaitMs), qPrintable(service.describe()));
        // The log file is the data folder's, and so is the task service's (the local system
        // account's): "任务服务启动, 程序目录: C:\ProgramData\bathsrv" in GBK.
        QVERIFY(serviceLog(m_data).contains(QStringLiteral("√连接SQL服务成功！")));
        const QByteArray runnerStarted = QByteArray::fromHex("c8cecef1b7fecef1c6f4b6af2c20b3ccd0f2c4bfc2bc3a20433a5c50726f6772"
                                                             "616d446174615c62617468737276");
        QVERIFY2(WineSession::waitUntil([&] {
            return bathsrv::test::dailyLogs(m_data, QStringLiteral("TaskLog")).contains(runnerStarted);
        }, kWaitMs, 500), bathsrv::test::dailyLogs(m_data, QStringLiteral("TaskLog")).constData());

        // Ctrl+C: the task service is stopped, its registration stays the installer's.
        const qsizetype before = service.texts().size();
        QCOMPARE(service.interrupt(kWaitMs), 0);
        QCOMPARE(service.texts().mid(before), QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止")});
        QVERIFY(WineSession::waitUntil([&] {
            return m_wine->probe({QStringLiteral("service"), QStringLiteral("TolvaneTaskSvr")}).out.trimmed()
                   == "1\t\"C:\\Program Files\\bathsrv\\TolvTaskSvr.exe\"";
        }, kWaitMs, 500));
    }

    // The tray program from Program Files on the desktop: the Run value the installer wrote is
    // found in place, the task service started, workstations answered, the demonstration bills
    // charged, and the task editor's "保存设置" writes system.ini in the data folder.
    void trayProgramAsAStandardUser()
    {
        freshDemoDatabase();
        const qsizetype before = serviceLog(m_data).size();
        std::unique_ptr<QProcess> tray = m_wine->launch(kTray, {});
        QVERIFY(tray->waitForStarted(kWaitMs));
        const auto runLog = [&] { return serviceLog(m_data).mid(before); };
        QVERIFY2(WineSession::waitUntil([&] { return runLog().contains(QStringLiteral("√连接SQL服务成功！")); }, kWaitMs, 500),
                 qPrintable(runLog().join(QLatin1Char('\n'))));
        QCOMPARE(runLog().mid(0, 4), (QStringList{kListening, QStringLiteral("[TolvaneTaskSvr] 定时任务停止"), kInstallerService,
                                                  QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功")}));
        QVERIFY(isLogin(askLogin(m_port)));
        QVERIFY2(WineSession::waitUntil([&] { return countRows(database(), QStringLiteral("cm_zd_mxb")) > 0; }, kWaitMs, 1'000),
                 "no charge was written");

        // The window, brought back by a second start, shows no notice.
        QVERIFY(bringWindowForward());
        QCOMPARE(redPixels(windowPicture(QStringLiteral("standard_user_window.png")), kNoticeArea), 0);

        // The task editor over the window; its settings page saves system.ini.
        QCOMPARE(m_wine->probe({QStringLiteral("keys-ctrl-alt-shift-m")}).exitCode, 0);
        QVERIFY2(inFront(kEditorTitle), qPrintable(m_wine->visibleWindows().join(QLatin1Char('\n'))));
        saveSettingsInTheEditor();
        QCOMPARE(m_wine->probe({QStringLiteral("close"), kEditorTitle}).exitCode, 0);

        const WineSession::Result quit = m_wine->run(kBathsrv, {QStringLiteral("quit")}, kWaitMs);
        QVERIFY2(quit.finished && quit.exitCode == 0, qPrintable(quit.describe()));
        QVERIFY(tray->waitForFinished(kWaitMs));
        QCOMPARE(runLog().constLast(), QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止"));
        for (const QString& line : runLog())
            QVERIFY2(!line.startsWith(QLatin1String("Failed to set data"))
                         && !line.startsWith(QStringLiteral("[TolvaneTaskSvr] 卸载")),
                     qPrintable(line));
    }

    // Windows refuses the Run value to a standard user. The value being gone (an administrator
    // removed it), the tray program tries to write it, says in one line that this needs an
    // administrator, shows a notice on its window, and serves on.
    void refusedStepNeedsAnAdministrator()
    {
        QVERIFY(guardRunKey(false));
        const WineSession::Result removed = m_wine->run(
            QStringLiteral("reg"), {QStringLiteral("delete"), kRunKey, QStringLiteral("/v"), QStringLiteral("brennic_server"),
                                    QStringLiteral("/f")}, kWaitMs);
        QVERIFY2(removed.finished && removed.exitCode == 0, qPrintable(removed.describe()));
        QVERIFY(guardRunKey(true));

        const qsizetype before = serviceLog(m_data).size();
        std::unique_ptr<QProcess> tray = m_wine->launch(kTray, {});
        QVERIFY(tray->waitForStarted(kWaitMs));
        const auto runLog = [&] { return serviceLog(m_data).mid(before); };
        QVERIFY2(WineSession::waitUntil([&] { return runLog().contains(QStringLiteral("√连接SQL服务成功！")); }, kWaitMs, 500),
                 qPrintable(runLog().join(QLatin1Char('\n'))));
        QCOMPARE(runLog().first(), kRefusedRunValue);
        QCOMPARE(runLog().count(kRefusedRunValue), 1);
        QVERIFY(runLog().contains(kListening));
        QVERIFY(isLogin(askLogin(m_port)));
        QVERIFY(m_wine->registryValue(kRunKey, QStringLiteral("brennic_server")).isEmpty());

        QVERIFY(bringWindowForward());
        QVERIFY(redPixels(windowPicture(QStringLiteral("standard_user_notice.png")), kNoticeArea) > 20);

        const WineSession::Result quit = m_wine->run(kBathsrv, {QStringLiteral("quit")}, kWaitMs);
        QVERIFY2(quit.finished && quit.exitCode == 0, qPrintable(quit.describe()));
        QVERIFY(tray->waitForFinished(kWaitMs));
    }

    void programFolderAsInstalled()
    {
        QCOMPARE(bathsrv::test::checksums(m_programs), m_installed);
    }

private:
    QString database() const { return QDir(m_data).filePath(QStringLiteral("zy_sos.db")); }

    // The Run key readable by everyone and writable by no one (its security may still be
    // changed: KEY_READ and WRITE_DAC, which Windows writes out right by right), or as Wine made it.
    bool guardRunKey(bool guarded) const
    {
        const QString security = guarded ? QStringLiteral("D:P(A;;KRWD;;;WD)") : m_runKeySecurity;
        const QString readBack = guarded ? QStringLiteral("D:P(A;;CCSWRPRCWD;;;WD)") : m_runKeySecurity;
        const WineSession::Result set = m_wine->probe({QStringLiteral("key-sddl"), kRunKey, security});
        return set.finished && set.exitCode == 0 && QString::fromUtf8(set.out).trimmed() == readBack;
    }

    // The demonstration database made anew by the installed bathsrv.exe, as the user.
    void freshDemoDatabase()
    {
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(database() + suffix);
        const WineSession::Result init = m_wine->run(kBathsrv, {QStringLiteral("init-db"), QStringLiteral("--demo")}, kWaitMs);
        QVERIFY2(init.finished && init.exitCode == 0, qPrintable(init.describe()));
        QVERIFY(countRows(database(), QStringLiteral("cm_zd_kdb")) > 0);
        QCOMPARE(countRows(database(), QStringLiteral("cm_zd_mxb")), qint64(0));
    }

    bool inFront(const QString& title) const
    {
        return WineSession::waitUntil([&] {
            return windowLine(m_wine->visibleWindows(), title).startsWith(QStringLiteral("visible\tenabled\tforeground\t"));
        }, kWaitMs, 500);
    }

    // A second start of the tray program brings the running one's window forward and ends.
    bool bringWindowForward() const
    {
        const WineSession::Result second = m_wine->run(kTray, {}, kWaitMs);
        return second.finished && second.exitCode == 0 && inFront(kMainTitle);
    }

    // The main window's client area as a picture (kept in BATHSRV_SCREENSHOTS when set).
    QImage windowPicture(const QString& name) const
    {
        QTest::qWait(2'000);  // time to finish painting
        const QString folder = qEnvironmentVariable("BATHSRV_SCREENSHOTS");
        QTemporaryDir scratch;
        const QString path = QDir(folder.isEmpty() ? scratch.path() : folder).filePath(name);
        const QRect client = m_wine->clientRect(kMainTitle);
        if (client.isNull() || !m_wine->screenshot(path))
            return {};
        return QImage(path).copy(client);
    }

    // "数据库设置", "保存设置", then OK on "是否确认修改" and on "保存成功".
    void saveSettingsInTheEditor()
    {
        const QRect editor = m_wine->clientRect(kEditorTitle);
        QVERIFY(!editor.isNull());
        QVERIFY(m_wine->click(editor.topLeft() + kSettingsTab));
        QTest::qWait(1'000);
        QVERIFY(m_wine->click(editor.topLeft() + kSaveButton));
        for (int box = 0; box < 2; ++box) {
            QTest::qWait(2'000);
            QVERIFY(m_wine->typeKey(QStringLiteral("Return")));
        }
        QVERIFY2(WineSession::waitUntil([&] { return readSettings().contains("isFreshlog=1"); }, kWaitMs, 500),
                 readSettings().constData());
        QCOMPARE(readSettings(), kSavedSettings());
    }

    QByteArray readSettings() const
    {
        QFile file(QDir(m_data).filePath(QStringLiteral("system.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray kSavedSettings() const
    {
        return "[SETTING]\r\ndriver=sqlite\r\nDataBase=zy_sos.db\r\nudpport=" + QByteArray::number(m_port)
               + "\r\nServerName=127.0.0.1\r\nUserName=sa\r\nPassWord=\r\nisFreshlog=1\r\n";
    }

    // In the editor's client area (it opens maximised on the desktop): the third tab, and the
    // button under the four boxes of its page.
    static inline const QPoint kSettingsTab{190, 48};
    static inline const QPoint kSaveButton{300, 187};

    std::unique_ptr<WineSession> m_wine;
    QString m_programs;
    QString m_data;
    QStringList m_installed;
    QString m_runKeySecurity;  // as Wine made it
    quint16 m_port = 0;
};

int main(int argc, char** argv)
{
    if (::geteuid() != 0) {
        std::puts("SKIP: running Wine as an unprivileged user and making a folder root's needs root");
        return 77;
    }
    QCoreApplication app(argc, argv);
    TestWindowsStandardUser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windows_standard_user.moc"
