// The task service control installs and starts TolvTaskSvr as a systemd unit, the runner runs
// the tasks of the database named in its own folder, and stopping the service ends it. systemd
// itself cannot run here: a stand-in systemctl starts the unit's ExecStart as systemd does for
// Type=simple and sends SIGTERM to stop it.
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "platform/systemd_service_manager_linux.h"
#include "shared/code_page.h"
#include "support/temp_app_dir.h"
#include "tasks/task_service_control.h"
#include "tasks/task_service_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace bathsrv;
using namespace bathsrv::platform;
using bathsrv::test::TempAppDir;

namespace {

const char* const kStandInSystemctl = R"SH(#!/bin/sh
D='%1'
U='%2'
[ "$1" = "--no-ask-password" ] && shift
cmd="$1"; shift
case "$cmd" in
show)
  unit="$4"
  [ -e "$U/$unit" ] || { printf 'LoadState=not-found\nActiveState=inactive\nFragmentPath=\n'; exit 0; }
  active=inactive; [ -e "$D/active-$unit" ] && active=$(cat "$D/active-$unit")
  printf 'LoadState=loaded\nActiveState=%s\nFreezerState=running\nFragmentPath=%s\n' "$active" "$U/$unit" ;;
daemon-reload|enable|disable) ;;
start)
  [ -e "$U/$3" ] || exit 5
  grep -qx 'Type=simple' "$U/$3" || exit 1
  exe=$(sed -n 's/^ExecStart="\(.*\)"$/\1/p' "$U/$3")
  [ -x "$exe" ] || exit 1
  "$exe" </dev/null >"$D/out-$3" 2>&1 &
  echo $! > "$D/pid-$3"
  echo active > "$D/active-$3" ;;
stop)
  [ -e "$D/pid-$3" ] || exit 5
  kill -TERM "$(cat "$D/pid-$3")"
  echo inactive > "$D/active-$3" ;;
*) exit 1 ;;
esac
)SH";

// Ends the runner the stand-in started, should the test stop before the service control did.
// Only a process still running our copy of the program is ended, never a reused process id.
struct StartedRunner {
    QString pidFile;
    QString exe;
    ~StartedRunner()
    {
        QFile f(pidFile);
        const qint64 pid = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
        if (pid > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == QFileInfo(exe).canonicalFilePath())
            ::kill(pid_t(pid), SIGKILL);
    }
};

}  // namespace

class TestTaskRunnerService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void installedStartedAndStoppedByTheServiceControl()
    {
        // The runner in an application folder of its own, beside system.ini and the database.
        TempAppDir app;
        app.writeSqliteSettings();
        const QString exe = app.file(task_service::executableFileName());
        QVERIFY(QFile::copy(QStringLiteral(TASKRUNNER_BINARY), exe));
        QVERIFY(QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            SqliteConnection db(app.file(QStringLiteral("zy_sos.db")), true);
            db.open();
            installMissingTables(db, SqlDialect::Sqlite);
            db.execute(QStringLiteral("create table marks (n int)"));
            db.execute(QStringLiteral("insert into sysobjects (name,xtype,proctext) values ('sp_mark','P','insert into marks values (1)')"));
            db.execute(QStringLiteral("insert into ar_tasklist (taskname,taskproc,isActive,RunFreq,DayFreq,cycletype,"
                                      "cycleInterval,cyclestart,cyclestop,begindate,isenddate) values ('mark','sp_mark',1,1,2,"
                                      "'秒钟',1,'2017-07-01 00:00:00','2017-07-01 23:59:59','2020-01-01',0)"));
        }

        QTemporaryDir fake;
        QDir(fake.path()).mkpath(QStringLiteral("units"));
        QDir(fake.path()).mkpath(QStringLiteral("run"));
        QDir(fake.path()).mkpath(QStringLiteral("state"));
        SystemdLocations where;
        where.unitFolder = fake.filePath(QStringLiteral("units"));
        where.runtimeMarker = fake.filePath(QStringLiteral("run"));
        where.systemctl = fake.filePath(QStringLiteral("systemctl"));
        {
            QFile script(where.systemctl);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(QString::fromUtf8(kStandInSystemctl).arg(fake.filePath(QStringLiteral("state")), where.unitFolder).toUtf8());
        }
        QFile::setPermissions(where.systemctl, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const StartedRunner started{fake.filePath(QStringLiteral("state/pid-TolvaneTaskSvr.service")), exe};
        SystemdServiceManager manager(where);
        QStringList lines;
        TaskServiceControl control(TaskServiceTexts::Host, manager, [&lines](const QString& l) { lines << l; });

        const QString name = task_service::serviceName();
        QCOMPARE(control.ServiceStateText(name), QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装"));
        control.InstallAndStartService(name, task_service::displayName(), exe);
        QCOMPARE(lines, (QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装成功"),
                                     QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功")}));
        QCOMPARE(control.ServiceStateText(name), QStringLiteral("[TolvaneTaskSvr] 定时任务运行中..."));

        // Started with no arguments, it finds system.ini in its own folder and runs the task.
        const auto marks = [&app] {
            SqliteConnection db(app.file(QStringLiteral("zy_sos.db")), false);
            db.open();
            return db.query(QStringLiteral("select count(*) from marks")).rows()[0][0].asInteger();
        };
        QTRY_VERIFY_WITH_TIMEOUT(marks() >= 1, 60'000);

        lines.clear();
        control.StopAndRemoveService(name);
        QCOMPARE(lines, (QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止"),
                                     QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务成功")}));
        const auto taskLog = [&app] {
            QString all;
            for (const QString& f : QDir(app.file(QStringLiteral("TaskLog"))).entryList(QDir::Files, QDir::Name))
                all += codepage::fromAnsi(app.read(QStringLiteral("TaskLog/") + f));
            return all;
        };
        QTRY_VERIFY_WITH_TIMEOUT(taskLog().contains(QStringLiteral("]  :任务服务停止\r\n")), 60'000);
        QVERIFY(taskLog().contains(QStringLiteral("]  :开始执行任务[mark] 过程: sp_mark\r\n")));
        const qint64 runs = marks();
        QTest::qWait(1500);
        QCOMPARE(marks(), runs);  // stopped: no run any more
    }
};

QTEST_GUILESS_MAIN(TestTaskRunnerService)
#include "tst_task_runner_service.moc"
