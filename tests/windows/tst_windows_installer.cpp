// The Windows installer bathsrv-setup-<version>.exe under Wine: a silent install into Program
// Files with its Start menu entry and its entry among the installed programs, the installed
// tray program started, a silent upgrade over the running program, and a silent uninstall that
// ends the program the way its exit does and removes what was installed and registered, but
// keeps system.ini.
#include "windows/wine_session.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using bathsrv::test::WineSession;

namespace {

constexpr int kWaitMs = 180'000;
const QString kUninstallKey = QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\bathsrv");
const QString kRunKey = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");

QStringList deployedFiles()
{
    QFile list(bathsrv::test::windowsProgramFolder() + QStringLiteral("-files.txt"));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString serviceLogText(const QString& folder)
{
    return QString::fromUtf8(bathsrv::test::dailyLogs(folder, QStringLiteral("ServiceLog")));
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
        m_installed = QDir(m_wine->driveC()).filePath(QStringLiteral("Program Files/bathsrv"));
        m_shortcut = QDir(m_wine->driveC())
                         .filePath(QStringLiteral("ProgramData/Microsoft/Windows/Start Menu/Programs/后台服务程序/后台服务程序.lnk"));
    }

    void installRunUpgradeUninstall()
    {
        const QString setup = bathsrv::test::windowsInstaller();
        const WineSession::Result install = m_wine->run(setup, {QStringLiteral("/S")}, kWaitMs);
        QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.describe()));
        for (const QString& file : deployedFiles())
            QVERIFY2(QFile::exists(QDir(m_installed).filePath(file)), qPrintable(file));
        QVERIFY(QFile::exists(QDir(m_installed).filePath(QStringLiteral("uninstall.exe"))));
        QVERIFY2(!QFile::exists(QDir(m_installed).filePath(QStringLiteral("system.ini"))), "the installer ships no settings");
        QVERIFY2(QFile::exists(m_shortcut), qPrintable(m_shortcut));
        QCOMPARE(m_wine->registryValue(kUninstallKey, QStringLiteral("UninstallString")),
                 QStringLiteral("\"C:\\Program Files\\bathsrv\\uninstall.exe\""));
        QCOMPARE(m_wine->registryValue(kUninstallKey, QStringLiteral("QuietUninstallString")),
                 QStringLiteral("\"C:\\Program Files\\bathsrv\\uninstall.exe\" /S"));

        // The business's settings, which no upgrade or uninstall may touch.
        const QByteArray settings = "[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport="
                                    + QByteArray::number(bathsrv::test::freeUdpPort()) + "\r\n; kept\r\n";
        {
            QFile ini(QDir(m_installed).filePath(QStringLiteral("system.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(settings);
        }

        // The installed tray program starts, registers itself and its task service.
        const QString trayProgram = QStringLiteral("C:\\Program Files\\bathsrv\\bathsrv-tray.exe");
        std::unique_ptr<QProcess> tray = m_wine->launch(trayProgram, {});
        QVERIFY2(WineSession::waitUntil([&] {
            return serviceLogText(m_installed).contains(QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功"));
        }, kWaitMs, 500), qPrintable(serviceLogText(m_installed)));
        QCOMPARE(m_wine->registryValue(kRunKey, QStringLiteral("brennic_server")), QStringLiteral("\"") + trayProgram + QStringLiteral("\""));

        // An upgrade over the running program ends it first, and keeps the settings.
        const WineSession::Result upgrade = m_wine->run(setup, {QStringLiteral("/S")}, kWaitMs);
        QVERIFY2(upgrade.finished && upgrade.exitCode == 0, qPrintable(upgrade.describe()));
        QVERIFY(tray->waitForFinished(kWaitMs));
        QCOMPARE(tray->exitCode(), 0);
        QFile ini(QDir(m_installed).filePath(QStringLiteral("system.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), settings);
        ini.close();

        // Running again, then uninstalled: the uninstaller ends it as its exit does.
        tray = m_wine->launch(trayProgram, {});
        QVERIFY2(WineSession::waitUntil([&] {
            return m_wine->probe({QStringLiteral("service"), QStringLiteral("TolvaneTaskSvr")}).out.startsWith("4\t");
        }, kWaitMs, 500), "the task service did not start again");
        const WineSession::Result uninstall =
            m_wine->run(QStringLiteral("C:\\Program Files\\bathsrv\\uninstall.exe"), {QStringLiteral("/S")}, kWaitMs);
        QVERIFY2(uninstall.finished && uninstall.exitCode == 0, qPrintable(uninstall.describe()));
        // The uninstaller hands over to a copy of itself outside the folder and returns at once.
        QVERIFY2(WineSession::waitUntil([&] { return !QFile::exists(QDir(m_installed).filePath(QStringLiteral("uninstall.exe"))); },
                                        kWaitMs, 500),
                 "uninstall.exe is still there");
        QVERIFY(tray->waitForFinished(kWaitMs));
        QCOMPARE(tray->exitCode(), 0);
        for (const QString& file : deployedFiles())
            QVERIFY2(!QFile::exists(QDir(m_installed).filePath(file)), qPrintable(file));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), settings);
        QVERIFY(!QFile::exists(m_shortcut));
        QVERIFY(m_wine->registryValue(kUninstallKey, QStringLiteral("UninstallString")).isEmpty());
        QVERIFY(m_wine->registryValue(kRunKey, QStringLiteral("brennic_server")).isEmpty());
        QCOMPARE(m_wine->probe({QStringLiteral("service"), QStringLiteral("TolvaneTaskSvr")}).out.trimmed(), QByteArray("none"));
        const QString log = serviceLogText(m_installed);
        QVERIFY2(log.contains(QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务成功")), qPrintable(log));
    }

private:
    std::unique_ptr<WineSession> m_wine;
    QString m_installed;
    QString m_shortcut;
};

QTEST_GUILESS_MAIN(TestWindowsInstaller)
#include "tst_windows_installer.moc"
