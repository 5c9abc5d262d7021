// bathsrv-tray.exe, the Windows build, on Wine's virtual desktop (Xvfb), driven with the mouse
// and keys as a person would: the Run value, the window that hides to the notification area,
// billing, a second start that ends at once and brings the window back to the foreground,
// `bathsrv status` answered by it, Ctrl+Alt+Shift+M and the task editor (which a later start
// brings forward), "最小化窗口" and a double-click on the icon, the task service TolvTaskSvr.exe
// installed and started through the Service Control Manager and running a task on the embedded
// database, "退出服务程序(&X)" from the icon's menu, which stops and removes it, and `bathsrv quit`
// with nothing running; and a start while the service runs in another session, which shows a box
// saying who runs it and ends.
// With BATHSRV_SCREENSHOTS set, the pictures go there (scripts/screenshots.sh: docs/).
#include "db/sqlite/sqlite_connection.h"
#include "support/temp_app_dir.h"
#include "windows/wine_session.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace bathsrv;
using bathsrv::test::TempAppDir;
using bathsrv::test::WineSession;

namespace {

const QString kMainTitle = QStringLiteral("后台服务程序");
const QString kEditorTitle = QStringLiteral("岚舟任务管理软件");
constexpr int kWaitMs = 120'000;

// The lines of the service log files, stamps ("yyyy-MM-dd hh:mm:ss ") taken off.
QStringList serviceLog(const QString& appDir)
{
    QStringList lines;
    for (const QByteArray& line : bathsrv::test::dailyLogs(appDir, QStringLiteral("ServiceLog")).split('\n')) {
        if (line.size() > 20)
            lines << QString::fromUtf8(line.mid(20)).trimmed();
    }
    return lines;
}

QByteArray taskLog(const QString& appDir)
{
    return bathsrv::test::dailyLogs(appDir, QStringLiteral("TaskLog"));
}

QString windowLine(const QStringList& windows, const QString& title)
{
    for (const QString& line : windows) {
        if (line.section(QLatin1Char('\t'), 4) == title)
            return line;
    }
    return {};
}

// Rows of a table of the embedded database; -1 while it cannot be read.
qint64 count(const QString& database, const QString& table)
{
    try {
        SqliteConnection db(database, false);
        db.open();
        const ResultSet rows = db.query(QStringLiteral("select count(*) from ") + table);
        return rows.rowCount() == 1 ? rows.rows()[0][0].asInteger() : -1;
    } catch (...) {
        return -1;
    }
}

// More than a handful of colours: the picture shows a rendered window, not an empty screen.
bool looksRendered(const QString& path)
{
    const QImage image(path);
    if (image.isNull())
        return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    }
    return colours.size() > 20;
}

}  // namespace

class TestWindowsTray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(bathsrv::test::windowsProgramFolder() + QStringLiteral("/bathsrv-tray.exe")),
                 "the Windows programs were not built: run scripts/build-qt-windows.sh and "
                 "scripts/windows/build-sqlite-windows.sh, then scripts/build.sh asan");
        m_wine = std::make_unique<WineSession>(WineSession::Desktop::Shell);
        QString error;
        QVERIFY2(m_wine->start(error), qPrintable(error));
        QVERIFY(bathsrv::test::copyWindowsPrograms(m_dir.path()));
        const quint16 port = bathsrv::test::freeUdpPort();
        QVERIFY(port != 0);
        m_dir.write(QStringLiteral("system.ini"),
                    "[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" + QByteArray::number(port) + "\r\n");
        // The demonstration database, and a task every ten seconds that leaves a row behind
        // each time it runs.
        const WineSession::Result init = m_wine->run(m_dir.file(QStringLiteral("bathsrv.exe")),
                                                     {QStringLiteral("init-db"), QStringLiteral("--demo")}, kWaitMs);
        QVERIFY2(init.finished && init.exitCode == 0, qPrintable(init.describe()));
        SqliteConnection db(m_dir.file(QStringLiteral("zy_sos.db")), false);
        db.open();
        db.execute(QStringLiteral("create table ticks (at datetime)"));
        db.execute(QStringLiteral("insert into sysobjects (name,xtype,proctext) values "
                                  "('sp_tick','P','insert into ticks values (CURRENT_TIMESTAMP)')"));
        db.execute(QStringLiteral("insert into ar_tasklist (taskname,taskproc,isActive,RunFreq,DayFreq,cycletype,"
                                  "cycleInterval,cyclestart,cyclestop,begindate,isenddate) values "
                                  "('tick','sp_tick',1,1,2,'秒钟',10,'2017-07-01 00:00:00','2017-07-01 23:59:59',"
                                  "'2020-01-01',0)"));
        m_screenshots = qEnvironmentVariable("BATHSRV_SCREENSHOTS");
        if (m_screenshots.isEmpty())
            m_screenshots = m_dir.path();
    }

    void trayProgramOnTheDesktop()
    {
        const QString tray = m_dir.file(QStringLiteral("bathsrv-tray.exe"));
        const QString slot = QStringLiteral("bathsrv-wine-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QProcessEnvironment env = m_wine->environment();
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"), slot);
        const auto start = [&](const QString& program, const QStringList& arguments = {}) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->setWorkingDirectory(m_dir.path());
            p->start(QStringLiteral("/usr/lib/wine/wine64"), QStringList{program} + arguments);
            return p;
        };
        const auto logHas = [this](const QString& line) {
            return WineSession::waitUntil([&] { return serviceLog(m_dir.path()).contains(line); }, kWaitMs, 500);
        };
        const auto describe = [this] { return serviceLog(m_dir.path()).join(QLatin1Char('\n')); };
        const auto windows = [this] { return m_wine->visibleWindows().join(QLatin1Char('\n')); };
        const auto inFront = [this](const QString& title) {
            return WineSession::waitUntil([&] {
                return windowLine(m_wine->visibleWindows(), title).startsWith(QStringLiteral("visible\tenabled\tforeground\t"));
            }, kWaitMs, 500);
        };
        const auto gone = [this](const QString& title) {
            return WineSession::waitUntil([&] { return windowLine(m_wine->visibleWindows(), title).isEmpty(); }, kWaitMs, 500);
        };
        // The program's icon is the only one in the taskbar's notification area: its right end.
        const QPoint trayIcon(WineSession::kDesktopWidth - 11, WineSession::kDesktopHeight - 11);
        const QPoint aside(WineSession::kDesktopWidth / 2, WineSession::kDesktopHeight - 60);

        std::unique_ptr<QProcess> first = start(tray);
        QVERIFY(first->waitForStarted(kWaitMs));

        // Shown, then 500 ms later hidden to the notification area; the task service installed
        // and started on the way.
        QVERIFY2(logHas(QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功")), qPrintable(describe()));
        QCOMPARE(serviceLog(m_dir.path()).mid(0, 4),
                 (QStringList{QStringLiteral("服务开始进入客户端连接监听状态..."), QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装"),
                              QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装成功"),
                              QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功")}));
        QVERIFY2(gone(kMainTitle), qPrintable(windows()));

        // Started with Windows from now on: the program's own full path.
        QCOMPARE(m_wine->registryValue(QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
                                       QStringLiteral("brennic_server")),
                 WineSession::windowsPath(tray));

        // Connected, and the first billing pass has charged the demonstration bills.
        QVERIFY2(logHas(QStringLiteral("√连接SQL服务成功！")), qPrintable(describe()));
        QVERIFY2(WineSession::waitUntil([&] { return count(m_dir.file(QStringLiteral("zy_sos.db")), QStringLiteral("cm_zd_mxb")) > 0; },
                                        kWaitMs, 1'000),
                 "no charge was written");

        // `bathsrv status` is answered by the tray program, over its named pipe.
        std::unique_ptr<QProcess> json = start(m_dir.file(QStringLiteral("bathsrv.exe")), {QStringLiteral("status"), QStringLiteral("--json")});
        QVERIFY(json->waitForFinished(kWaitMs));
        QCOMPARE(json->exitCode(), 0);
        const QJsonObject status = QJsonDocument::fromJson(json->readAllStandardOutput()).object();
        QCOMPARE(status.value(QStringLiteral("running")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("connected")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("database")).toObject(),
                 (QJsonObject{{QStringLiteral("server"), QStringLiteral(".")}, {QStringLiteral("name"), QStringLiteral("zy_sos.db")}}));
        QCOMPARE(status.value(QStringLiteral("workstation_requests_last_hour")).toObject(),
                 (QJsonObject{{QStringLiteral("answered"), 0}, {QStringLiteral("refused"), 0}}));
        QCOMPARE(status.value(QStringLiteral("task_service")).toString(), QStringLiteral("[TolvaneTaskSvr] 定时任务运行中..."));
        std::unique_ptr<QProcess> person = start(m_dir.file(QStringLiteral("bathsrv.exe")), {QStringLiteral("status")});
        QVERIFY(person->waitForFinished(kWaitMs));
        QCOMPARE(person->exitCode(), 0);
        const QStringList lines = QString::fromUtf8(person->readAllStandardOutput()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QVERIFY2(lines.contains(QStringLiteral("Database:                   zy_sos.db (server .)")), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(lines.contains(QStringLiteral("Workstation requests, 1 h:  0 answered, 0 refused")), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(lines.contains(QStringLiteral("Task service:               [TolvaneTaskSvr] 定时任务运行中...")),
                 qPrintable(lines.join(QLatin1Char('\n'))));

        // A second start wakes the first one and ends at once, before any window of its own.
        std::unique_ptr<QProcess> second = start(tray);
        QVERIFY(second->waitForFinished(kWaitMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY2(inFront(kMainTitle), qPrintable(windows()));
        QVERIFY(first->state() == QProcess::Running);
        // Wine lets any program take the foreground; on Windows only the starting program may
        // give it, to the window its slot window owns.
        const auto ownedPopup = [this] { return QString::fromUtf8(m_wine->probe({QStringLiteral("owned-popup")}).out).trimmed(); };
        QCOMPARE(ownedPopup(), kMainTitle);
        QVERIFY(m_wine->moveMouse(aside));
        QTest::qWait(2'000);  // time to finish painting
        const QString mainPicture = QDir(m_screenshots).filePath(QStringLiteral("windows_main_window.png"));
        QVERIFY(m_wine->screenshot(mainPicture));
        QVERIFY(looksRendered(mainPicture));

        // Ctrl+Alt+Shift+M on the shown window opens the task editor in front of it.
        QCOMPARE(m_wine->probe({QStringLiteral("keys-ctrl-alt-shift-m")}).exitCode, 0);
        QVERIFY2(inFront(kEditorTitle), qPrintable(windows()));
        QCOMPARE(ownedPopup(), kEditorTitle);
        QTest::qWait(2'000);
        const QString editorPicture = QDir(m_screenshots).filePath(QStringLiteral("windows_task_editor.png"));
        QVERIFY(m_wine->screenshot(editorPicture));
        QVERIFY(looksRendered(editorPicture));

        // Another program in front, then a start while the editor is open: the editor, the
        // window last active over the main window, comes forward.
        const QString notepad = QStringLiteral("Untitled - Notepad");
        std::unique_ptr<QProcess> other = m_wine->launch(QStringLiteral("notepad"), {});
        QVERIFY2(inFront(notepad), qPrintable(windows()));
        std::unique_ptr<QProcess> third = start(tray);
        QVERIFY(third->waitForFinished(kWaitMs));
        QCOMPARE(third->exitCode(), 0);
        QVERIFY2(inFront(kEditorTitle), qPrintable(windows()));
        QCOMPARE(m_wine->probe({QStringLiteral("close"), notepad}).exitCode, 0);
        QVERIFY(other->waitForFinished(kWaitMs));

        QCOMPARE(m_wine->probe({QStringLiteral("close"), kEditorTitle}).exitCode, 0);
        QVERIFY2(gone(kEditorTitle), qPrintable(windows()));

        // "最小化窗口" (665, 374, 96 x 26 in the client area) sends it back to the notification
        // area; a double-click on the icon brings it back.
        const QRect client = m_wine->clientRect(kMainTitle);
        QCOMPARE(client.size(), QSize(769, 411));
        QVERIFY(m_wine->click(client.topLeft() + QPoint(665 + 48, 374 + 13)));
        QVERIFY2(gone(kMainTitle), qPrintable(windows()));
        QVERIFY(m_wine->click(trayIcon, 1, 2));
        QVERIFY2(inFront(kMainTitle), qPrintable(windows()));

        // The task service runs as a Windows service and carries out the task on the database.
        const QString state = QString::fromUtf8(m_wine->probe({QStringLiteral("service"), QStringLiteral("TolvaneTaskSvr")}).out).trimmed();
        QCOMPARE(state, QStringLiteral("4\t") + WineSession::windowsPath(m_dir.file(QStringLiteral("TolvTaskSvr.exe"))));
        QVERIFY2(WineSession::waitUntil([&] { return count(m_dir.file(QStringLiteral("zy_sos.db")), QStringLiteral("ticks")) > 0; },
                                        kWaitMs, 1'000),
                 "the task service never ran the task");
        // Its task log is GBK whatever code page Wine gives the system: "开始执行任务[tick] 过程: sp_tick".
        QVERIFY2(taskLog(m_dir.path()).contains(QByteArray("\xbf\xaa\xca\xbc\xd6\xb4\xd0\xd0\xc8\xce\xce\xf1[tick] "
                                                           "\xb9\xfd\xb3\xcc: sp_tick")),
                 taskLog(m_dir.path()).constData());

        // "退出服务程序(&X)" from the icon's menu: the task service is stopped and removed, and the
        // program ends.
        QVERIFY(m_wine->click(trayIcon, 3));
        QTest::qWait(1'000);
        QVERIFY(m_wine->typeKey(QStringLiteral("x")));
        QVERIFY(first->waitForFinished(kWaitMs));
        QCOMPARE(first->exitCode(), 0);
        QCOMPARE(serviceLog(m_dir.path()).mid(serviceLog(m_dir.path()).size() - 2),
                 (QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止"), QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务成功")}));
        QVERIFY2(WineSession::waitUntil([&] {
            return m_wine->probe({QStringLiteral("service"), QStringLiteral("TolvaneTaskSvr")}).out.trimmed() == "none";
        }, kWaitMs, 500), "the task service is still registered");

        // With nothing running, `bathsrv quit` (the uninstaller's first step) only takes care of
        // the task service, which is gone already.
        std::unique_ptr<QProcess> quit = start(m_dir.file(QStringLiteral("bathsrv.exe")), {QStringLiteral("quit")});
        QVERIFY(quit->waitForFinished(kWaitMs));
        QCOMPARE(quit->exitCode(), 0);
        QCOMPARE(QString::fromUtf8(quit->readAllStandardOutput()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("bathsrv quit: no service runs; stopping and removing the task service."),
                              QStringLiteral("[TolvaneTaskSvr] 停止定时任务服务失败，代码：0"),
                              QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务失败，代码：0")}));
    }

    // The service runs in another session of the PC (a stand-in holds the global mutex and says
    // who it is): the tray program started here shows a box saying so, and ends with 5 once it is
    // closed, without a window of its own, a log line or a charge.
    void startWhileAnotherSessionRunsIt()
    {
        const QString slot = QStringLiteral("bathsrv-wine-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QProcessEnvironment env = m_wine->environment();
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"), slot);
        QString holderId;
        const std::unique_ptr<QProcess> holder = bathsrv::test::holdServiceElsewhere(*m_wine, slot, kWaitMs, holderId);
        QVERIFY(holder);

        const QStringList logBefore = serviceLog(m_dir.path());
        const qint64 charges = count(m_dir.file(QStringLiteral("zy_sos.db")), QStringLiteral("cm_zd_mxb"));
        QProcess tray;
        tray.setProcessEnvironment(env);
        tray.setWorkingDirectory(m_dir.path());
        tray.start(QStringLiteral("/usr/lib/wine/wine64"), {m_dir.file(QStringLiteral("bathsrv-tray.exe"))});
        QVERIFY(tray.waitForStarted(kWaitMs));
        QVERIFY2(WineSession::waitUntil([&] { return !windowLine(m_wine->visibleWindows(), kMainTitle).isEmpty(); }, kWaitMs, 500),
                 qPrintable(m_wine->visibleWindows().join(QLatin1Char('\n'))));
        QVERIFY(tray.state() == QProcess::Running);
        QCOMPARE(m_wine->probe({QStringLiteral("close"), kMainTitle}).exitCode, 0);
        QVERIFY(tray.waitForFinished(kWaitMs));
        QCOMPARE(tray.exitCode(), 5);
        QCOMPARE(QString::fromUtf8(tray.readAllStandardError()).trimmed(),
                 QStringLiteral("bathsrv: the service already runs on this PC, in another session (user OFFICE\\carol, "
                                "session 2, process %1); this start ends without billing.")
                     .arg(holderId));
        QCOMPARE(serviceLog(m_dir.path()), logBefore);
        QCOMPARE(count(m_dir.file(QStringLiteral("zy_sos.db")), QStringLiteral("cm_zd_mxb")), charges);
        holder->kill();
        holder->waitForFinished(kWaitMs);
    }

private:
    std::unique_ptr<WineSession> m_wine;
    TempAppDir m_dir;
    QString m_screenshots;
};

QTEST_GUILESS_MAIN(TestWindowsTray)
#include "tst_windows_tray.moc"
