// TolvTaskSvr as a real process on an embedded database, its clocks run 60 times faster by
// faketime so a minute of its time passes in a second: tasks every 10 seconds, a failing one
// among them, the task log, SIGTERM, and a start without settings.
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/code_page.h"
#include "support/stamped_process.h"
#include "support/temp_app_dir.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <functional>

using namespace bathsrv;
using bathsrv::test::TempAppDir;
using bathsrv::test::fakeTimeLibrary;

namespace {

// The path of the program under test is supplied by the build.
const QString kBinary = QStringLiteral(TASKRUNNER_BINARY);
// Generous: a sanitized build on a loaded two-core machine starts slowly.
constexpr int kWaitMs = 60'000;

using Line = bathsrv::test::StampedLine;

// The runner process at 60 times the speed of the clock, its stdout read line by line.
class Runner {
public:
    // The factor of 60 goes into the child's environment only. The test keeps real time, so its
    // timeouts and waits are real milliseconds while the stamps on the lines are in the runner's
    // time.
    explicit Runner(const QString& appDir)
        : m_process(kBinary, {QStringLiteral("--app-dir"), appDir}, bathsrv::test::programEnvironment(60))
    {
    }

    const QList<Line>& lines() const { return m_process.lines(); }
    bool stampsOk() const { return m_process.stampsOk(); }
    // The condition receives all the lines read so far, not just the new ones, and has to cope
    // with an empty list.
    bool waitFor(const std::function<bool(const QList<Line>&)>& done) { return m_process.waitFor(done, kWaitMs); }
    int terminate() { return m_process.terminate(kWaitMs); }
    QString describe() { return m_process.describe(); }

private:
    bathsrv::test::StampedProcess m_process;
};

// Compares the text without its stamp, and the whole of it.
int count(const QList<Line>& lines, const QString& text)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const Line& l) { return l.text == text; }));
}

const QString kTickStart = QStringLiteral("开始执行任务[tick] 过程: sp_tick");
const QString kBadFailure = QStringLiteral("执行SQL失败no such table: no_such_table");

}  // namespace

class TestTaskRunnerProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // When this fails, Qt Test runs none of the tests. At ordinary speed the seventy seconds
    // waited for below would not even fit into kWaitMs.
    void initTestCase()
    {
        QVERIFY2(!fakeTimeLibrary().isEmpty(), "faketime is not installed");
    }

    // Compares three records of the same runs with each other: the lines on stdout, the rows in
    // the database and the task log file.
    void runsEveryTenSecondsForAMinute()
    {
        TempAppDir dir;
        dir.writeSqliteSettings();
        {
            // The block closes this connection before the process opens the same file.
            SqliteConnection db(dir.file(QStringLiteral("zy_sos.db")), true);
            db.open();
            installMissingTables(db, SqlDialect::Sqlite);
            // Filled by sp_tick from its own task row, so each run leaves the flag and the start
            // time it saw.
            db.execute(QStringLiteral("create table ticks (isrun int, at datetime)"));
            db.execute(QStringLiteral(
                "insert into sysobjects (name,xtype,proctext) values "
                "('sp_tick','P','insert into ticks select isrun, lastruntime from ar_tasklist where taskproc=''sp_tick'''),"
                "('sp_bad','P','insert into no_such_table values (1)')"));
            // The failing task comes first in every pass: the one after it must still run.
            for (const char* task : {"('bad','sp_bad'", "('tick','sp_tick'"})
                db.execute(QStringLiteral("insert into ar_tasklist (taskname,taskproc,isActive,RunFreq,DayFreq,cycletype,"
                                          "cycleInterval,cyclestart,cyclestop,begindate,isenddate) values ")
                           + QString::fromLatin1(task)
                           + QStringLiteral(",1,1,2,'秒钟',10,'2017-07-01 00:00:00','2017-07-01 23:59:59','2020-01-01',0)"));
        }

        Runner runner(dir.path());
        // Seventy seconds of the runner's time after its first run.
        const bool ran = runner.waitFor([](const QList<Line>& lines) {
            // Found anew on every call, as the condition keeps no state. It ends the wait at the
            // first line stamped at least seventy seconds after the first tick, a little over a
            // second of real time.
            QDateTime first;
            for (const Line& l : lines) {
                if (l.text == kTickStart && !first.isValid())
                    first = l.at;
            }
            // The check on `first` must come first: a valid one proves that the list is not empty,
            // which last() requires.
            return first.isValid() && lines.last().at.isValid() && first.secsTo(lines.last().at) >= 70;
        });
        QVERIFY2(ran, qPrintable(runner.describe()));
        // Ending the process here also makes the lines and the database final for the comparisons
        // that follow.
        QCOMPARE(runner.terminate(), 0);
        QVERIFY(runner.stampsOk());
        QCOMPARE(runner.lines().first().text, QStringLiteral("任务服务启动, 程序目录: ") + QDir(dir.path()).absolutePath());
        QCOMPARE(runner.lines().last().text, QStringLiteral("任务服务停止"));

        QList<QDateTime> starts;
        for (const Line& l : runner.lines()) {
            if (l.text == kTickStart)
                starts << l.at;
        }
        const QDateTime first = starts.first();
        // The minute excludes its end: starts at 0, 10, 20, 30, 40 and 50 seconds make six, while
        // one at 60 belongs to the next.
        const int inAMinute = int(std::count_if(starts.begin(), starts.end(), [&](const QDateTime& t) {
            return first.secsTo(t) < 60;
        }));
        // One more or less is allowed because a real delay of a sixth of a second already shifts a
        // start by ten seconds of the runner's time.
        QVERIFY2(inAMinute >= 5 && inAMinute <= 7, qPrintable(runner.describe()));
        // Every failure is logged and the tick that comes after it still runs.
        const int failures = count(runner.lines(), kBadFailure);
        // The stop may fall between the two tasks of a pass, so the counts can differ by one.
        QVERIFY2(failures >= starts.size() - 1 && failures <= starts.size() + 1, qPrintable(runner.describe()));

        SqliteConnection db(dir.file(QStringLiteral("zy_sos.db")), false);
        db.open();
        const ResultSet ticks = db.query(QStringLiteral("select isrun, at from ticks order by at"));
        // Each start that was logged must have left exactly one row, so no run was lost or undone.
        QCOMPARE(int(ticks.rows().size()), int(starts.size()));
        for (const auto& row : ticks.rows())
            QCOMPARE(row[0].asInteger(), 1);  // marked running while the procedure ran
        const ResultSet rows = db.query(QStringLiteral("select taskname, isrun, lastruntime from ar_tasklist order by id"));
        // Covers the failing task as well: its flag is cleared and its start time moves on like
        // that of the other.
        for (const auto& row : rows.rows()) {
            QCOMPARE(row[1].asInteger(), 0);
            QVERIFY(row[2].asDateTime().toDateTime() >= first);
        }
        // Index 1 is the tick task, inserted second and therefore second by id. Its lastruntime
        // must be what the last run saw.
        QCOMPARE(rows.rows()[1][2].asText(), ticks.rows().back()[1].asText());

        // The same lines in the day's task log, in its code page.
        QString taskLog;
        const QDir logs(dir.file(QStringLiteral("TaskLog")));
        // There may be more than one file, as the runner's clock can pass midnight during the
        // test; in name order they are joined into one text.
        for (const QString& name : logs.entryList({QStringLiteral("log*.log")}, QDir::Files, QDir::Name))
            taskLog += codepage::fromAnsi(dir.read(QStringLiteral("TaskLog/") + name));
        // The end of the stamp in front and the line break behind make this a match on whole
        // lines, as in the counts taken from stdout.
        QCOMPARE(int(taskLog.count(QStringLiteral("]  :") + kBadFailure + QStringLiteral("\r\n"))), failures);
        QCOMPARE(int(taskLog.count(QStringLiteral("]  :") + kTickStart + QStringLiteral("\r\n"))), int(starts.size()));
    }

    // The first process is stopped in the middle of a run and leaves its flag set; the second one
    // has to clear it on connecting.
    void stopDuringALongRunAndClearedAtNextStart()
    {
        TempAppDir dir;
        dir.writeSqliteSettings();
        {
            SqliteConnection db(dir.file(QStringLiteral("zy_sos.db")), true);
            db.open();
            installMissingTables(db, SqlDialect::Sqlite);
            // Runs for seconds of real time: far beyond the grace period at 60 times the speed.
            db.execute(QStringLiteral(
                "insert into sysobjects (name,xtype,proctext) values ('sp_long','P','select count(*) from (with "
                "recursive c(x) as (select 1 union all select x+1 from c where x<30000000) select x from c)')"));
            // The old lastruntime makes the task overdue, so it starts in the first pass without
            // waiting for a slot.
            db.execute(QStringLiteral("insert into ar_tasklist (taskname,taskproc,isActive,RunFreq,DayFreq,cycletype,"
                                      "cycleInterval,cyclestart,cyclestop,begindate,isenddate,lastruntime) values "
                                      "('long','sp_long',1,1,2,'秒钟',10,'2017-07-01 00:00:00','2017-07-01 23:59:59',"
                                      "'2020-01-01',0,'2020-01-01')"));
        }
        {
            Runner runner(dir.path());
            QVERIFY2(runner.waitFor([](const QList<Line>& l) {
                return count(l, QStringLiteral("开始执行任务[long] 过程: sp_long")) > 0;
            }),
                     qPrintable(runner.describe()));
            // Running out of the grace period still counts as an orderly stop, with exit code 0.
            QCOMPARE(runner.terminate(), 0);
            QCOMPARE(runner.lines().last().text, QStringLiteral("等待任务结束超时, 任务服务停止"));
        }
        SqliteConnection db(dir.file(QStringLiteral("zy_sos.db")), false);
        db.open();
        // The process went before the run could be marked done, so the flag is still set.
        QCOMPARE(db.query(QStringLiteral("select isrun from ar_tasklist")).rows()[0][0].asInteger(), 1);
        // Without this the next start would run the long procedure again and set the flag anew,
        // hiding whether it had been cleared.
        db.execute(QStringLiteral("update ar_tasklist set isActive=0"));
        {
            Runner runner(dir.path());
            QVERIFY2(runner.waitFor([](const QList<Line>& l) { return count(l, QStringLiteral("连接数据库成功")) > 0; }),
                     qPrintable(runner.describe()));
            QCOMPARE(runner.terminate(), 0);
        }
        // Read after the second process has ended, through a connection that stayed open while the
        // other process changed the row.
        QCOMPARE(db.query(QStringLiteral("select isrun from ar_tasklist")).rows()[0][0].asInteger(), 0);
    }

    // The folder is left without settings, and the runner must neither exit nor repeat its
    // complaint.
    void withoutSettingsWaitsForThem()
    {
        TempAppDir dir;
        Runner runner(dir.path());
        // The expected line contains the absolute path, so it has to be built from this test's own
        // folder.
        const QString missing = QStringLiteral("连接数据库失败！没有找到连接设置文件 ")
                              + QDir(dir.path()).absoluteFilePath(QStringLiteral("system.ini"));
        QVERIFY2(runner.waitFor([&](const QList<Line>& l) { return count(l, missing) > 0; }), qPrintable(runner.describe()));
        // A minute of the runner's time: retried every second, logged once.
        QTest::qWait(1000);
        // A runner that has never had a database must still stop in the normal way.
        QCOMPARE(runner.terminate(), 0);
        QCOMPARE(count(runner.lines(), missing), 1);
    }
};

QTEST_GUILESS_MAIN(TestTaskRunnerProcess)
#include "tst_task_runner_process.moc"
