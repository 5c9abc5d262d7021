// The Windows installer bathsrv-setup-<version>.exe under Wine, run silently as Wine runs
// everything, as an administrator: over the layout an older version left (system.ini, its
// embedded database and the logs beside the programs), which it moves into the data folder; what
// it registers (the task service with its security descriptor, the Run value, the firewall step,
// which Wine cannot take and the installer says so); the tray program it starts, working in the
// data folder; an upgrade over that running copy, which ends it, keeps the data folder and starts
// it again; and an uninstall that removes what was installed and registered and keeps the data.
#include "db/sqlite/sqlite_connection.h"
#include "windows/installed_programs.h"
#include "windows/wine_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QUuid>

#include <memory>

using namespace bathsrv;
using bathsrv::test::WineSession;
using bathsrv::test::askLogin;
using bathsrv::test::countRows;
using bathsrv::test::deployedFiles;
using bathsrv::test::serviceLog;

namespace {

constexpr int kWaitMs = 180'000;
const QString kUninstallKey = QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\bathsrv");
const QString kRunKey = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kPrograms = QStringLiteral("C:\\Program Files\\bathsrv");
const QString kData = QStringLiteral("C:\\ProgramData\\bathsrv");
const QString kTray = QStringLiteral("C:\\Program Files\\bathsrv\\bathsrv-tray.exe");
const QString kSddl = QStringLiteral("D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
                                     "(A;;CCLCSWRPWPLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)");

// The version in the installer's name, bathsrv-setup-<version>.exe.
QString installerVersion()
{
    const QString name = QFileInfo(bathsrv::test::windowsInstaller()).completeBaseName();
    return name.mid(name.indexOf(QLatin1String("setup-")) + 6);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// The lines of install.log (UTF-16 with its mark), their stamps ("yyyy-MM-dd hh:mm:ss ") taken off.
QStringList installLog(const QString& dataFolder)
{
    const QByteArray bytes = readAll(QDir(dataFolder).filePath(QStringLiteral("install.log")));
    if (!bytes.startsWith("\xff\xfe"))
        return {};
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    QStringList lines;
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)$"));
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = stamp.match(line);
        lines << (m.hasMatch() ? m.captured(1) : QStringLiteral("(no stamp) ") + line);
    }
    return lines;
}

}  // namespace

class TestWindowsInstaller : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(bathsrv::test::windowsInstaller()),
                 "the Windows installer was not built: run scripts/build-qt-windows.sh and "
                 "scripts/windows/build-sqlite-windows.sh, then scripts/build.sh asan");
        QVERIFY(!deployedFiles().isEmpty());
        m_wine = std::make_unique<WineSession>(WineSession::Desktop::Shell);
        QString error;
        QVERIFY2(m_wine->start(error), qPrintable(error));
        m_programs = QDir(m_wine->driveC()).filePath(QStringLiteral("Program Files/bathsrv"));
        m_data = QDir(m_wine->driveC()).filePath(QStringLiteral("ProgramData/bathsrv"));
        m_shortcut = QDir(m_wine->driveC())
                         .filePath(QStringLiteral("ProgramData/Microsoft/Windows/Start Menu/Programs/后台服务程序/后台服务程序.lnk"));
        m_port = bathsrv::test::freeUdpPort();
        QVERIFY(m_port != 0);
    }

    // What an older version left beside its programs: the settings, the embedded database with
    // the demonstration bills, and the logs.
    void olderVersionsData()
    {
        m_settings = "[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" + QByteArray::number(m_port)
                     + "\r\n; kept\r\n";
        writeFile(QDir(m_programs).filePath(QStringLiteral("system.ini")), m_settings);
        const WineSession::Result init =
            m_wine->run(QDir(bathsrv::test::windowsProgramFolder()).filePath(QStringLiteral("bathsrv.exe")),
                        {QStringLiteral("--app-dir"), kPrograms, QStringLiteral("init-db"), QStringLiteral("--demo")}, kWaitMs);
        QVERIFY2(init.finished && init.exitCode == 0, qPrintable(init.describe()));
        QVERIFY(countRows(QDir(m_programs).filePath(QStringLiteral("zy_sos.db")), QStringLiteral("cm_zd_kdb")) > 0);
        // Logs of a few days ago (Wine's day may differ from ours by the time zone): within the
        // days kept, and no longer written to.
        m_oldLog = QStringLiteral("log%1.log").arg(QDate::currentDate().addDays(-3).toString(QStringLiteral("yyyyMMdd")));
        writeFile(QDir(m_programs).filePath(QStringLiteral("ServiceLog/") + m_oldLog), "2026-01-01 10:00:00 old line\r\n");
        writeFile(QDir(m_programs).filePath(QStringLiteral("TaskLog/") + m_oldLog), "[2026-01-01 10:00:00]  :old task line\r\n");
    }

    void install()
    {
        const WineSession::Result install = m_wine->run(bathsrv::test::windowsInstaller(), {QStringLiteral("/S")}, kWaitMs);
        QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.describe()));
        for (const QString& file : deployedFiles())
            QVERIFY2(QFile::exists(QDir(m_programs).filePath(file)), qPrintable(file));
        QVERIFY(QFile::exists(QDir(m_programs).filePath(QStringLiteral("uninstall.exe"))));
        QVERIFY2(QFile::exists(m_shortcut), qPrintable(m_shortcut));
        QCOMPARE(m_wine->registryValue(kUninstallKey, QStringLiteral("UninstallString")),
                 QStringLiteral("\"C:\\Program Files\\bathsrv\\uninstall.exe\""));
        QCOMPARE(m_wine->registryValue(kUninstallKey, QStringLiteral("QuietUninstallString")),
                 QStringLiteral("\"C:\\Program Files\\bathsrv\\uninstall.exe\" /S"));

        // The record beside the programs names the data folder.
        QCOMPARE(readAll(QDir(m_programs).filePath(QStringLiteral("installation.ini"))),
                 QByteArray("[bathsrv]\r\nDataFolder=C:\\ProgramData\\bathsrv\r\n"));
        // The older version's data moved there once, the settings byte for byte.
        for (const QString& moved : {QStringLiteral("system.ini"), QStringLiteral("zy_sos.db"), QStringLiteral("ServiceLog"),
                                     QStringLiteral("TaskLog")})
            QVERIFY2(!QFileInfo::exists(QDir(m_programs).filePath(moved)), qPrintable(moved));
        QCOMPARE(readAll(QDir(m_data).filePath(QStringLiteral("system.ini"))), m_settings);
        QVERIFY(countRows(QDir(m_data).filePath(QStringLiteral("zy_sos.db")), QStringLiteral("cm_zd_kdb")) > 0);
        QCOMPARE(readAll(QDir(m_data).filePath(QStringLiteral("ServiceLog/") + m_oldLog)),
                 QByteArray("2026-01-01 10:00:00 old line\r\n"));
        QCOMPARE(readAll(QDir(m_data).filePath(QStringLiteral("TaskLog/") + m_oldLog)),
                 QByteArray("[2026-01-01 10:00:00]  :old task line\r\n"));

        // Every step in install.log; Wine reads back no security descriptor and has no firewall,
        // and the installer says so and goes on.
        QStringList expected{
            QStringLiteral("安装 后台服务程序 %1：程序 C:\\Program Files\\bathsrv，数据文件夹 C:\\ProgramData\\bathsrv")
                .arg(installerVersion()),
            QStringLiteral("数据文件夹 C:\\ProgramData\\bathsrv：本机用户（Users，S-1-5-32-545）可修改（icacls 退出码 0）")};
        for (const char* item : {"system.ini", "zy_sos.db", "ServiceLog", "TaskLog"})
            expected << QStringLiteral("已把 C:\\Program Files\\bathsrv\\%1 移到数据文件夹 C:\\ProgramData\\bathsrv")
                            .arg(QString::fromLatin1(item));
        expected << QStringLiteral("移入的文件改用数据文件夹的权限（icacls /reset，退出码 0）")
                 << QStringLiteral("已安装程序文件；C:\\Program Files\\bathsrv\\installation.ini 指向数据文件夹")
                 << QStringLiteral("已注册任务服务 TolvaneTaskSvr（岚舟任务服务）：C:\\Program Files\\bathsrv\\TolvTaskSvr.exe，"
                                   "本地系统账户，自动启动")
                 << QStringLiteral("任务服务的安全描述符（本机交互用户可启动、停止和查询）：sc sdset TolvaneTaskSvr ") + kSddl
                        + QStringLiteral("，退出码 0")
                 << QStringLiteral("未能读回任务服务的安全描述符（sc sdshow 退出码 1）：标准用户也许不能启动或停止任务服务；安装继续")
                 << QStringLiteral("开机自动启动项 HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\windows\\CurrentVersion\\Run\\"
                                   "brennic_server：\"C:\\Program Files\\bathsrv\\bathsrv-tray.exe\"")
                 << QStringLiteral("未能添加或确认 Windows 防火墙规则“bathsrv UDP 15800”（netsh advfirewall 不可用或失败）："
                                   "工作站可能收不到 UDP 15800 的应答，请在防火墙中为 bathsrv.exe 和 bathsrv-tray.exe "
                                   "放行入站 UDP 15800；安装继续")
                 << QStringLiteral("已在本会话中启动后台服务程序（经由资源管理器，以登录的用户身份，不带管理员权限）");
        QCOMPARE(installLog(m_data), expected);
    }

    // What the installer registered, read back from Windows: the service, the rights its
    // security descriptor gives (as Windows reads the text the installer set), the Run value.
    void registrations()
    {
        const QStringList service =
            QString::fromUtf8(m_wine->probe({QStringLiteral("service-config"), QStringLiteral("TolvaneTaskSvr")}).out)
                .trimmed()
                .split(QLatin1Char('\t'));
        QCOMPARE(service.mid(1), (QStringList{QStringLiteral("0x110"), QStringLiteral("2"), QStringLiteral("0"),
                                              QStringLiteral("LocalSystem"), QStringLiteral("岚舟任务服务"),
                                              QStringLiteral("\"C:\\Program Files\\bathsrv\\TolvTaskSvr.exe\"")}));
        // The descriptor the installer set, as Windows reads it: SYSTEM and the administrators
        // as Windows gives every service; the interactive users may query (0x1 0x4 0x8 0x80
        // 0x100, read control), start (0x10) and stop (0x20) it, and neither change, delete nor
        // take it over; service logon users as by default.
        QString sddl;
        static const QRegularExpression sdset(QStringLiteral("sc sdset TolvaneTaskSvr (\\S+)，退出码 0$"));
        for (const QString& line : installLog(m_data)) {
            if (const QRegularExpressionMatch m = sdset.match(line); m.hasMatch())
                sddl = m.captured(1);
        }
        QVERIFY(!sddl.isEmpty());
        QCOMPARE(QString::fromUtf8(m_wine->probe({QStringLiteral("sddl-aces"), sddl}).out)
                     .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("allow S-1-5-18 0x201FD"), QStringLiteral("allow S-1-5-32-544 0xF01FF"),
                              QStringLiteral("allow S-1-5-4 0x201BD"), QStringLiteral("allow S-1-5-6 0x2018D")}));
        QCOMPARE(m_wine->registryValue(kRunKey, QStringLiteral("brennic_server")), QStringLiteral("\"") + kTray + QStringLiteral("\""));
    }

    // The tray program the installer started works in the data folder: it starts the installer's
    // task service without registering it, finds the Run value in place, answers workstations
    // and bills the moved database.
    void installedTrayProgramRuns()
    {
        const auto logHas = [this](const QString& line) {
            return WineSession::waitUntil([&] { return serviceLog(m_data).contains(line); }, kWaitMs, 500);
        };
        QVERIFY2(logHas(QStringLiteral("√连接SQL服务成功！")), qPrintable(serviceLog(m_data).join(QLatin1Char('\n'))));
        const QStringList log = serviceLog(m_data);
        const qsizetype listening = log.indexOf(QStringLiteral("服务开始进入客户端连接监听状态..."));
        QVERIFY2(listening >= 0, qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(log.mid(listening, 4),
                 (QStringList{QStringLiteral("服务开始进入客户端连接监听状态..."), QStringLiteral("[TolvaneTaskSvr] 定时任务停止"),
                              QStringLiteral("[TolvaneTaskSvr] 定时任务服务由安装程序注册（C:\\Program Files\\bathsrv）："
                                             "只启动、停止和查询，不在此安装或卸载"),
                              QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功")}));
        for (const QString& line : log)
            QVERIFY2(!line.startsWith(QLatin1String("Failed to set data")), qPrintable(line));
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d+\.\d+\.\d+\.\d+\|sa\|\|zy_sos\.db\|$)"))
                    .match(QString::fromLatin1(askLogin(m_port)))
                    .hasMatch());
        QVERIFY2(WineSession::waitUntil([&] { return countRows(QDir(m_data).filePath(QStringLiteral("zy_sos.db")),
                                                               QStringLiteral("cm_zd_mxb")) > 0; },
                                        kWaitMs, 1'000),
                 "no charge was written");
        m_trayProcess = trayProcess();
        QVERIFY(!m_trayProcess.isEmpty());
    }

    // A newer installer over the running copy: the tray program ends as its exit does, the files
    // are replaced, the data folder stays as it is, the task service runs again, and so does the
    // tray program (a new process).
    void upgradeOverTheRunningCopy()
    {
        const qsizetype logBefore = installLog(m_data).size();
        const WineSession::Result upgrade = m_wine->run(bathsrv::test::windowsInstaller(), {QStringLiteral("/S")}, kWaitMs);
        QVERIFY2(upgrade.finished && upgrade.exitCode == 0, qPrintable(upgrade.describe()));
        const QStringList log = installLog(m_data).mid(logBefore);
        QVERIFY2(log.contains(QStringLiteral("结束正在运行的程序（bathsrv quit，退出码 0）：bathsrv quit: the running service has ended.")),
                 qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY2(log.contains(QStringLiteral("已注册任务服务 TolvaneTaskSvr（岚舟任务服务）：C:\\Program Files\\bathsrv\\TolvTaskSvr.exe，"
                                             "本地系统账户，自动启动"))
                     || log.contains(QStringLiteral("已更新任务服务 TolvaneTaskSvr（岚舟任务服务）：C:\\Program Files\\bathsrv\\TolvTaskSvr.exe，"
                                                    "本地系统账户，自动启动")),
                 qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY2(log.contains(QStringLiteral("重新启动任务服务 TolvaneTaskSvr（sc start 退出码 0，状态 4）")), qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(log.constLast(), QStringLiteral("已在本会话中启动后台服务程序（经由资源管理器，以登录的用户身份，不带管理员权限）"));

        // The old copy ended as its exit does: the task service stopped, its registration kept.
        const QStringList service = serviceLog(m_data);
        QVERIFY2(service.contains(QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止")), qPrintable(service.join(QLatin1Char('\n'))));
        QVERIFY(!service.contains(QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务成功")));

        // The data folder as it was.
        QCOMPARE(readAll(QDir(m_data).filePath(QStringLiteral("system.ini"))), m_settings);
        QCOMPARE(readAll(QDir(m_data).filePath(QStringLiteral("ServiceLog/") + m_oldLog)),
                 QByteArray("2026-01-01 10:00:00 old line\r\n"));
        QVERIFY(countRows(QDir(m_data).filePath(QStringLiteral("zy_sos.db")), QStringLiteral("cm_zd_mxb")) > 0);
        for (const QString& file : deployedFiles())
            QVERIFY2(QFile::exists(QDir(m_programs).filePath(file)), qPrintable(file));

        // Running again: another process, listening and answering.
        QString again;
        QVERIFY2(WineSession::waitUntil([&] { again = trayProcess(); return !again.isEmpty() && again != m_trayProcess; },
                                        kWaitMs, 1'000),
                 qPrintable(m_trayProcess + QStringLiteral(" / ") + again));
        QVERIFY2(WineSession::waitUntil([&] {
            return serviceLog(m_data).count(QStringLiteral("服务开始进入客户端连接监听状态...")) == 2;
        }, kWaitMs, 500), qPrintable(serviceLog(m_data).join(QLatin1Char('\n'))));
        QVERIFY(WineSession::waitUntil([&] { return !askLogin(m_port).isEmpty(); }, kWaitMs, 1'000));
        QVERIFY(m_wine->probe({QStringLiteral("service"), QStringLiteral("TolvaneTaskSvr")}).out.startsWith("4\t"));
        const QStringList registered =
            QString::fromUtf8(m_wine->probe({QStringLiteral("service-config"), QStringLiteral("TolvaneTaskSvr")}).out)
                .trimmed()
                .split(QLatin1Char('\t'));
        QCOMPARE(registered.mid(1), (QStringList{QStringLiteral("0x110"), QStringLiteral("2"), QStringLiteral("0"),
                                                 QStringLiteral("LocalSystem"), QStringLiteral("岚舟任务服务"),
                                                 QStringLiteral("\"C:\\Program Files\\bathsrv\\TolvTaskSvr.exe\"")}));
    }

    // The service runs in another session of the PC (Wine has one session: win_probe holds the
    // PC's guard and says who it is, as that copy would, under a slot of the test's own while this
    // session's slot for it is empty). `bathsrv quit` cannot end that copy, so the installer says
    // so and stops before it touches a file: the program folder, this session's tray program and
    // the task service stay as they were.
    void upgradeWhileAnotherSessionRunsIt()
    {
        const QString slot = QStringLiteral("bathsrv-wine-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QString holderId;
        const std::unique_ptr<QProcess> holder = bathsrv::test::holdServiceElsewhere(*m_wine, slot, kWaitMs, holderId);
        QVERIFY(holder);

        const QStringList programsBefore = bathsrv::test::checksums(m_programs);
        const QString tray = trayProcess();
        QVERIFY(!tray.isEmpty());
        const qsizetype logBefore = installLog(m_data).size();
        QProcessEnvironment env = m_wine->environment();
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"), slot);
        const WineSession::Command installer = m_wine->command(bathsrv::test::windowsInstaller(), {QStringLiteral("/S")});
        QProcess upgrade;
        upgrade.setProcessEnvironment(env);
        upgrade.start(installer.program, installer.arguments);
        QVERIFY(upgrade.waitForFinished(kWaitMs));
        holder->kill();
        QVERIFY(holder->waitForFinished(kWaitMs));

        QCOMPARE(upgrade.exitCode(), 2);
        const QStringList log = installLog(m_data).mid(logBefore);
        QVERIFY2(log.size() >= 2, qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(log.mid(log.size() - 2),
                 (QStringList{QStringLiteral("结束正在运行的程序（bathsrv quit，退出码 5）：bathsrv quit: the service runs on this PC "
                                             "in another session (user OFFICE\\carol, session 2, process %1); quit it there "
                                             "(or sign that user out). Nothing was stopped.")
                                  .arg(holderId),
                              QStringLiteral("后台服务程序正在本机的另一个会话中运行，无法从这里结束：请先在那个会话中退出它"
                                             "（或注销该用户），再重新运行。程序文件未作改动。")}));
        QCOMPARE(bathsrv::test::checksums(m_programs), programsBefore);
        QCOMPARE(trayProcess(), tray);
        QVERIFY(m_wine->probe({QStringLiteral("service"), QStringLiteral("TolvaneTaskSvr")}).out.startsWith("4\t"));
    }

    // The uninstaller ends the running copy, removes the programs and everything the installer
    // registered, and leaves the data folder.
    void uninstall()
    {
        const qsizetype logBefore = installLog(m_data).size();
        const WineSession::Result uninstall =
            m_wine->run(QStringLiteral("C:\\Program Files\\bathsrv\\uninstall.exe"), {QStringLiteral("/S")}, kWaitMs);
        QVERIFY2(uninstall.finished && uninstall.exitCode == 0, qPrintable(uninstall.describe()));
        // The uninstaller hands over to a copy of itself outside the folder and returns at once.
        QVERIFY2(WineSession::waitUntil([&] { return !QFile::exists(QDir(m_programs).filePath(QStringLiteral("uninstall.exe"))); },
                                        kWaitMs, 500),
                 "uninstall.exe is still there");
        QVERIFY2(WineSession::waitUntil([&] { return trayProcess().isEmpty(); }, kWaitMs, 1'000), "the tray program still runs");
        QVERIFY2(!QFileInfo::exists(m_programs), qPrintable(QDir(m_programs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ')));
        QVERIFY(!QFile::exists(m_shortcut));
        QVERIFY(m_wine->registryValue(kUninstallKey, QStringLiteral("UninstallString")).isEmpty());
        QVERIFY(m_wine->registryValue(kRunKey, QStringLiteral("brennic_server")).isEmpty());
        QCOMPARE(m_wine->probe({QStringLiteral("service"), QStringLiteral("TolvaneTaskSvr")}).out.trimmed(), QByteArray("none"));

        QCOMPARE(readAll(QDir(m_data).filePath(QStringLiteral("system.ini"))), m_settings);
        QVERIFY(countRows(QDir(m_data).filePath(QStringLiteral("zy_sos.db")), QStringLiteral("cm_zd_mxb")) > 0);
        QVERIFY(QFile::exists(QDir(m_data).filePath(QStringLiteral("ServiceLog/") + m_oldLog)));

        const QStringList log = installLog(m_data).mid(logBefore);
        QVERIFY2(log.size() >= 6, qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(log.first(), QStringLiteral("卸载 后台服务程序：C:\\Program Files\\bathsrv"));
        QVERIFY2(log.at(1).startsWith(QStringLiteral("结束正在运行的程序（bathsrv quit，退出码 0）：bathsrv quit: the running service has ended.")),
                 qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(log.mid(log.size() - 4),
                 (QStringList{QStringLiteral("删除任务服务 TolvaneTaskSvr（sc delete 退出码 0）"),
                              QStringLiteral("删除 Windows 防火墙规则“bathsrv UDP 15800”（netsh 退出码 0）"),
                              QStringLiteral("删除开机自动启动项 brennic_server"),
                              QStringLiteral("已卸载；数据文件夹 C:\\ProgramData\\bathsrv（system.ini、数据库、日志）保留")}));
    }

private:
    // The process of the running tray program (its slot window's), empty when none runs.
    QString trayProcess() const
    {
        for (const QString& line : QString::fromUtf8(m_wine->probe({QStringLiteral("windows")}).out).split(QLatin1Char('\n'))) {
            const QStringList fields = line.trimmed().split(QLatin1Char('\t'));
            if (fields.size() >= 6 && fields[5] == QLatin1String("BathsrvApplicationWindow"))
                return fields[1];
        }
        return {};
    }

    std::unique_ptr<WineSession> m_wine;
    QString m_programs;
    QString m_data;
    QString m_shortcut;
    QString m_oldLog;
    QByteArray m_settings;
    QString m_trayProcess;
    quint16 m_port = 0;
};

QTEST_GUILESS_MAIN(TestWindowsInstaller)
#include "tst_windows_installer.moc"
