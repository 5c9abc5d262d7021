// Start-up shared by the tray program and the run without windows, in-process on a temporary
// application folder: the order of the modules, the empty system.ini made when none exists and
// the log line that names it, and the task data module's settings.
#include "db/task_data_module.h"
#include "db/tconfig.h"
#include "host/log/service_log.h"
#include "host/service_modules.h"
#include "shared/error_box.h"
#include "support/temp_app_dir.h"

#include <QFileInfo>
#include <QTest>

using namespace bathsrv;
using bathsrv::test::TempAppDir;

namespace {

class RecordingErrorBox final : public ErrorBox {
public:
    void show(const QString& text, const QString&) override { shown << text; }
    QStringList shown;
};

// What the window step saw when it ran.
struct StepRecord {
    int calls = 0;
    bool settingsExisted = true;
    QString configFolder;
};

ServiceHostOptions quietOptions()
{
    ServiceHostOptions options;
    options.registerAutoStart = false;
    return options;
}

}  // namespace

class TestServiceModules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyFolderGetsAnEmptySettingsFile()
    {
        TempAppDir dir;
        QVERIFY(dir.isValid());
        RecordingErrorBox errorBox;
        StepRecord step;
        QStringList log;
        auto* window = new QObject;
        ServiceModules modules(dir.appDirectory(), errorBox, quietOptions(), [&](ServiceHost& host) {
            ++step.calls;
            step.settingsExisted = QFileInfo::exists(dir.file(QStringLiteral("system.ini")));
            step.configFolder = Config().appFolder();
            QObject::connect(&host.log(), &ServiceLog::lineAppended, &host.log(),
                             [&log](const QString& line) { log << line; });
            return std::unique_ptr<QObject>(window);
        });

        // The window step ran once, on the host, before the task data module made the file.
        QCOMPARE(step.calls, 1);
        QCOMPARE(step.settingsExisted, false);
        QCOMPARE(step.configFolder, dir.path());
        QCOMPARE(modules.window(), window);

        QCOMPARE(dir.read(QStringLiteral("system.ini")), QByteArray());
        QCOMPARE(log, QStringList{QStringLiteral("系统配置文件不存在, 已创建空文件: ") + dir.path() +
                                  QStringLiteral("/system.ini (数据库连接设置写在其 [SETTING] 节)")});
        QCOMPARE(errorBox.shown, QStringList());
        // The task editor's defaults for an empty file.
        QCOMPARE(modules.taskData().Server, QStringLiteral("127.0.0.1"));
        QCOMPARE(modules.taskData().Database, QStringLiteral("zy_sos"));
        QCOMPARE(modules.taskData().User, QStringLiteral("sa"));
        QCOMPARE(modules.taskData().Password, QString());
    }

    void existingSettingsAreLeftAsTheyAre_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("server");
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("127.0.0.1");
        QTest::newRow("embedded database")
            << QByteArray("[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nServerName=srv1\r\n") << QStringLiteral("srv1");
    }
    void existingSettingsAreLeftAsTheyAre()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, server);
        TempAppDir dir;
        QVERIFY(dir.isValid());
        dir.write(QStringLiteral("system.ini"), ini);
        RecordingErrorBox errorBox;
        QStringList log;
        ServiceModules modules(dir.appDirectory(), errorBox, quietOptions(), [&log](ServiceHost& host) {
            QObject::connect(&host.log(), &ServiceLog::lineAppended, &host.log(),
                             [&log](const QString& line) { log << line; });
            return std::unique_ptr<QObject>();
        });
        QCOMPARE(modules.window(), nullptr);
        QCOMPARE(log, QStringList());
        QCOMPARE(dir.read(QStringLiteral("system.ini")), ini);
        QCOMPARE(modules.taskData().Server, server);
    }
};

QTEST_GUILESS_MAIN(TestServiceModules)
#include "tst_service_modules.moc"
