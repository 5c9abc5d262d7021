// The task runner on a real SQLite file with a hand-set clock: which passes run which tasks,
// what a run writes to ar_tasklist, failures, faults of the table and the connection, clock
// changes, and stopping the threaded runner during a run.
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/clock.h"
#include "shared/failure.h"
#include "support/temp_app_dir.h"
#include "tasks/procedure_call.h"
#include "tasks/task_runner.h"
#include "tasks/task_runner_pass.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>

using namespace bathsrv;
using bathsrv::test::TempAppDir;

namespace {

// Takes well-formed date and time literals only, because the parse result is dereferenced as it
// stands.
DayTime at(const char* text)
{
    return *DayTime::parse(QString::fromLatin1(text));
}

// A clock the test sets while the runner's thread reads it.
class SharedClock final : public Clock {
public:
    // The time is kept as a plain millisecond count, so that it fits one atomic and a reader on
    // another thread sees either the old or the new instant, not a mixture.
    explicit SharedClock(DayTime t) : m_ms(t.milliseconds()) {}
    DayTime now() const override { return DayTime::fromMilliseconds(m_ms.load()); }
    void set(DayTime t) { m_ms = t.milliseconds(); }
    void set(const char* text) { set(at(text)); }

private:
    std::atomic<qint64> m_ms;
};

// A database with the procedures the tests run, and a pass over it.
struct Fixture {
    // Declared first, so it is destroyed last, after the connections that hold the database file
    // in it have gone.
    TempAppDir dir;
    SharedClock clock{at("2024-03-05 10:00:00")};
    std::unique_ptr<SqliteConnection> db;
    // Guards logLines, which the threaded runner appends to from its own thread while the test
    // polls it.
    std::mutex logMutex;
    QStringList logLines;
    bool databaseReachable = true;
    // Stands after the clock, the log and databaseReachable because its callbacks refer to them;
    // members are destroyed in reverse order, so the pass goes first.
    std::unique_ptr<TaskRunnerPass> pass;
    std::atomic<bool> stop{false};

    // The order matters: the tables must exist before addProcedure inserts into sysobjects, and
    // both must be there before the tests run the pass.
    Fixture()
    {
        db = std::make_unique<SqliteConnection>(dir.file(QStringLiteral("zy_sos.db")), true);
        db->open();
        installMissingTables(*db, SqlDialect::Sqlite);
        db->execute(QStringLiteral("create table marks (proc varchar(40), isrun int, at datetime)"));
        // Copies isrun and lastruntime from the task's own row, which lets a test see what the
        // table held while the procedure was running. The row is found by procedure name, so two
        // tasks calling sp_mark would leave two marks per run.
        addProcedure("sp_mark", "insert into marks select 'sp_mark', isrun, lastruntime from ar_tasklist where taskproc='sp_mark'");
        addProcedure("sp_other", "insert into marks (proc) values ('sp_other')");
        // Its first statement is undone with the failing second one.
        addProcedure("sp_bad", "insert into marks (proc) values ('sp_bad'); insert into no_such_table values (1)");
        // Two blanks rather than an empty string: text consisting of blanks must count as a
        // procedure without content too.
        addProcedure("sp_empty", "  ");
        pass = makePass();
    }

    // The pass gets a connection of its own to the same file, so changes a test makes through db
    // reach it as they would from another program. The callbacks capture this, so a pass handed to
    // a TaskRunner must be gone before the Fixture is.
    std::unique_ptr<TaskRunnerPass> makePass()
    {
        const QString file = dir.file(QStringLiteral("zy_sos.db"));
        return std::make_unique<TaskRunnerPass>(
            [this, file] {
                // Read each time the pass asks for a database, so a test can break and restore the
                // connection between two passes. The message thrown here ends up in the logged
                // line.
                if (!databaseReachable)
                    throw Failure(QStringLiteral("unable to open database file"));
                TaskRunnerDatabase d;
                d.connection = std::make_unique<SqliteConnection>(file, false);
                d.driver = DatabaseDriver::Sqlite;
                return d;
            },
            clock,
            [this](const QString& line) {
                const std::lock_guard lock(logMutex);
                logLines << line;
            });
    }

    // Quotes in the text are doubled because it is stored through an SQL literal. Both values go
    // into one arg() call, which replaces them together; a percent marker inside the name is
    // therefore not filled with the text.
    void addProcedure(const char* name, const char* text)
    {
        db->execute(QStringLiteral("insert into sysobjects (name,xtype,proctext) values ('%1','P','%2')")
                        .arg(QString::fromUtf8(name), QString::fromUtf8(text).replace(u'\'', QStringLiteral("''"))));
    }

    // A task every `seconds` seconds all day; returns its id.
    qint64 addTask(const QString& name, const QString& proc, const QString& extra = {}, int seconds = 10)
    {
        db->execute(QStringLiteral("insert into ar_tasklist (taskname,taskproc,isActive,RunFreq,DayFreq,cycletype,"
                                   "cycleInterval,cyclestart,cyclestop,begindate,isenddate) values ('%1','%2',1,1,2,"
                                   "'秒钟',%3,'2017-07-01 00:00:00','2017-07-01 23:59:59','2020-01-01',0)")
                        .arg(name, proc)
                        .arg(seconds));
        // The highest id is the row just inserted, as long as nothing else adds tasks at the same
        // time.
        const qint64 id = db->query(QStringLiteral("select max(id) from ar_tasklist")).rows()[0][0].asInteger();
        if (!extra.isEmpty())
            db->execute(QStringLiteral("update ar_tasklist set %1 where id=%2").arg(extra).arg(id));
        return id;
    }

    // One pass, run to its end on the test's own thread with the clock standing still at `time`.
    // The clock may also be set backwards.
    void passAt(const char* time)
    {
        clock.set(time);
        pass->run(stop);
    }

    // Gives the text "null" both for a missing row and for an SQL null, so a comparison with it
    // does not tell the two apart.
    QString value(const QString& sql) const
    {
        const ResultSet r = db->query(sql);
        return r.rows().empty() || r.rows()[0][0].isNull() ? QStringLiteral("null") : r.rows()[0][0].asText();
    }
    int marks(const QString& proc) const
    {
        return value(QStringLiteral("select count(*) from marks where proc='%1'").arg(proc)).toInt();
    }
    QString column(qint64 id, const char* name) const
    {
        return value(QStringLiteral("select %1 from ar_tasklist where id=%2").arg(QLatin1String(name)).arg(id));
    }
    // Returns a copy made under the lock, so the caller can go through it while the runner keeps
    // logging.
    QStringList log()
    {
        const std::lock_guard lock(logMutex);
        return logLines;
    }
    // Counts lines equal to the whole text; a line that ends in a varying duration cannot be found
    // this way.
    int logged(const QString& line) { return int(log().count(line)); }
};

}  // namespace

// Cyclic tasks here count their slots from midnight, so a 10 second task is due at :00, :10, :20
// and so on. Most tests begin with a pass between two slots, which is the first look at the row,
// and then move the clock over a slot. Functions ending in _data supply the rows for the test of
// the same name.
class TestTaskRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Follows one task through its slots: looked at in :03, due by :11 because of the slot at :10,
    // quiet at :12 and :19, due again exactly at :20.
    void runMarksTheRow()
    {
        Fixture f;
        const qint64 id = f.addTask(QStringLiteral("记号"), QStringLiteral("sp_mark"));
        f.passAt("2024-03-05 10:00:03");  // first look, never run: nothing to make up
        QCOMPARE(f.marks(QStringLiteral("sp_mark")), 0);
        QCOMPARE(f.log(), QStringList{QStringLiteral("连接数据库成功")});

        f.passAt("2024-03-05 10:00:11");
        QCOMPARE(f.marks(QStringLiteral("sp_mark")), 1);
        // The procedure saw its own row marked running, with the start time.
        QCOMPARE(f.value(QStringLiteral("select isrun from marks")), QStringLiteral("1"));
        // The time written is that of the pass, 10:00:11, not the slot's 10:00:10.
        QCOMPARE(f.value(QStringLiteral("select at from marks")), QStringLiteral("2024-03-05 10:00:11"));
        // After the run the flag is cleared while the start time stays, since later schedule
        // decisions can rest on it.
        QCOMPARE(f.column(id, "isrun"), QStringLiteral("0"));
        QCOMPARE(f.column(id, "lastruntime"), QStringLiteral("2024-03-05 10:00:11"));
        const QStringList log = f.log();
        // Connected, run started, run ended. The last line is compared by its beginning because
        // the time used differs from run to run.
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[1], QStringLiteral("开始执行任务[记号] 过程: sp_mark"));
        QVERIFY2(log[2].startsWith(QStringLiteral("任务[记号]执行完成, 用时 ")), qPrintable(log[2]));

        f.passAt("2024-03-05 10:00:12");  // same slot: not again
        f.passAt("2024-03-05 10:00:19");
        QCOMPARE(f.marks(QStringLiteral("sp_mark")), 1);
        f.passAt("2024-03-05 10:00:20");
        QCOMPARE(f.marks(QStringLiteral("sp_mark")), 2);
    }

    // Between the two passes lie 45 slots, 10:00:10 to 10:07:30, and they give a single run. The
    // pass at 10:07:39 is still ahead of the next slot at 10:07:40.
    void slotsMissedBetweenPassesGiveOneRun()
    {
        Fixture f;
        f.addTask(QStringLiteral("a"), QStringLiteral("sp_other"));
        f.passAt("2024-03-05 10:00:00");
        f.passAt("2024-03-05 10:07:35");  // a long procedure elsewhere, a suspended machine...
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 1);
        f.passAt("2024-03-05 10:07:39");
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 1);
    }

    void missedRunMadeUpOnceAtStart_data()
    {
        // Holds an SQL expression, so dates carry their own quotes and null is the keyword.
        QTest::addColumn<QString>("lastruntime");
        QTest::addColumn<int>("runs");

        QTest::newRow("ran yesterday, today's 08:00 missed") << "'2024-03-04 08:00:00'" << 1;
        // Seven 08:00 slots have gone by since then, yet one run makes up for them all.
        QTest::newRow("ran a week ago") << "'2024-02-27 08:00:00'" << 1;
        // One second after today's slot, so nothing is outstanding at 10:00.
        QTest::newRow("ran today already") << "'2024-03-05 08:00:01'" << 0;
        QTest::newRow("never ran: waits for its slot") << "null" << 0;
        QTest::newRow("lastruntime ahead of the clock") << "'2024-03-06 08:00:00'" << 0;
    }

    // The task is due once a day at 08:00 and the first pass comes at 10:00. A run is expected
    // there if lastruntime lies before today's slot; the second pass, a second later, shows that
    // it is not made up twice.
    void missedRunMadeUpOnceAtStart()
    {
        QFETCH(QString, lastruntime);
        QFETCH(int, runs);
        Fixture f;
        const qint64 id = f.addTask(QStringLiteral("daily"), QStringLiteral("sp_other"),
                                    QStringLiteral("DayFreq=1,onetime='2017-07-01 08:00:00',lastruntime=") + lastruntime);
        f.passAt("2024-03-05 10:00:00");
        f.passAt("2024-03-05 10:00:01");
        QCOMPARE(f.marks(QStringLiteral("sp_other")), runs);
        // Checked just for rows that ran, since the others keep the value they were given.
        if (runs)
            QCOMPARE(f.column(id, "lastruntime"), QStringLiteral("2024-03-05 10:00:00"));
    }

    void failureIsLoggedAndTheNextTaskRuns_data()
    {
        QTest::addColumn<QString>("proc");
        QTest::addColumn<QString>("line");

        // The log line joins a fixed prefix and the error message without a separator between
        // them.
        QTest::newRow("failing statement") << "sp_bad" << "执行SQL失败no such table: no_such_table";
        QTest::newRow("unknown procedure") << "sp_none" << "执行SQL失败数据库中没有存储过程: sp_none";
        QTest::newRow("procedure without text") << "sp_empty" << "执行SQL失败存储过程没有内容: sp_empty";
        QTest::newRow("blank name") << "  " << "执行SQL失败过程名称为空";
    }

    // The pass at :05 is the first look, and those at :10 and :20 each run both tasks. That makes
    // two failures for one and two marks for the other.
    void failureIsLoggedAndTheNextTaskRuns()
    {
        QFETCH(QString, proc);
        QFETCH(QString, line);
        Fixture f;
        const qint64 bad = f.addTask(QStringLiteral("bad"), proc);
        f.addTask(QStringLiteral("good"), QStringLiteral("sp_other"));
        f.passAt("2024-03-05 10:00:05");
        f.passAt("2024-03-05 10:00:10");
        f.passAt("2024-03-05 10:00:20");
        QCOMPARE(f.logged(line), 2);
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 2);
        QCOMPARE(f.marks(QStringLiteral("sp_bad")), 0);  // its first statement was undone
        QCOMPARE(f.column(bad, "isrun"), QStringLiteral("0"));
        // A failed run counts as a run: its start time is kept, here that of the second failure.
        QCOMPARE(f.column(bad, "lastruntime"), QStringLiteral("2024-03-05 10:00:20"));
    }

    // Adds, switches off, switches on and deletes rows through the other connection between
    // passes, and expects the next pass to follow the table each time.
    void tableIsReadAgainEveryPass()
    {
        Fixture f;
        const qint64 a = f.addTask(QStringLiteral("a"), QStringLiteral("sp_other"));
        f.passAt("2024-03-05 10:00:05");
        f.addTask(QStringLiteral("b"), QStringLiteral("sp_mark"));
        f.passAt("2024-03-05 10:00:10");
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 1);
        QCOMPARE(f.marks(QStringLiteral("sp_mark")), 0);  // new row: its first look
        f.db->execute(QStringLiteral("update ar_tasklist set isActive=0 where id=%1").arg(a));
        f.passAt("2024-03-05 10:00:20");
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 1);
        QCOMPARE(f.marks(QStringLiteral("sp_mark")), 1);
        // Switched on again: no run made up for the time it was off.
        f.db->execute(QStringLiteral("update ar_tasklist set isActive=1 where id=%1").arg(a));
        // The slot at 10:00:20 passed while the task was off and lastruntime is still 10:00:10. A
        // newly started runner would make that run up; a running one that sees the row become
        // active again does not.
        f.passAt("2024-03-05 10:00:25");
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 1);
        f.db->execute(QStringLiteral("delete from ar_tasklist"));
        f.passAt("2024-03-05 10:00:30");
        QCOMPARE(f.marks(QStringLiteral("sp_mark")), 1);
    }

    // The same problem seen in three passes gives one line, and a different problem in the same
    // row gives a new one.
    void scheduleProblemLoggedOncePerText()
    {
        Fixture f;
        const qint64 id = f.addTask(QStringLiteral("坏"), QStringLiteral("sp_other"), QStringLiteral("cycleInterval=0"));
        f.passAt("2024-03-05 10:00:00");
        f.passAt("2024-03-05 10:00:10");
        f.passAt("2024-03-05 10:00:20");
        QCOMPARE(f.logged(QStringLiteral("任务[坏]不执行: 间隔时间无效: 0")), 1);
        f.db->execute(QStringLiteral("update ar_tasklist set cycleInterval=10,cycletype='天' where id=%1").arg(id));
        f.passAt("2024-03-05 10:00:30");
        QCOMPARE(f.logged(QStringLiteral("任务[坏]不执行: 周期类型无效: 天")), 1);
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 0);
        f.db->execute(QStringLiteral("update ar_tasklist set cycletype='秒钟' where id=%1").arg(id));
        // Repaired after the pass at :30, the task runs at the very next slot; the passes that
        // found it faulty already count as looks at it.
        f.passAt("2024-03-05 10:00:40");
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 1);
        QCOMPARE(f.log().size(), 5);  // connected, two problems, one run's start and end
    }

    // The reference point must follow the clock in both directions. If slots were compared with
    // the last run at 10:00:10 alone, setting the clock back an hour would silence the task for an
    // hour.
    void clockChanges()
    {
        Fixture f;
        f.addTask(QStringLiteral("a"), QStringLiteral("sp_other"));
        f.passAt("2024-03-05 10:00:05");
        f.passAt("2024-03-05 10:00:10");
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 1);
        // Set back an hour: the repeated hour does not wait for 10:00:10 to come again.
        f.passAt("2024-03-05 09:00:05");
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 1);
        f.passAt("2024-03-05 09:00:10");
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 2);
        // Set forward a day: one run for everything jumped over.
        f.passAt("2024-03-06 09:00:15");
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 3);
    }

    // Goes through an unreachable database, a recovery and an unreadable table. Each fault spans
    // two passes and must leave one line, otherwise a lasting fault would fill the log.
    void connectionFaults()
    {
        Fixture f;
        const qint64 id = f.addTask(QStringLiteral("a"), QStringLiteral("sp_other"), QStringLiteral("isrun=1"));
        f.databaseReachable = false;
        f.passAt("2024-03-05 10:00:00");
        f.passAt("2024-03-05 10:00:10");
        QCOMPARE(f.log(), QStringList{QStringLiteral("连接数据库失败！unable to open database file")});
        QVERIFY(!f.pass->isConnected());

        f.databaseReachable = true;
        // The first pass that reads the row, so it is a first look and makes no run for the slot
        // at :10.
        f.passAt("2024-03-05 10:00:15");
        QVERIFY(f.pass->isConnected());
        QCOMPARE(f.logged(QStringLiteral("连接数据库成功")), 1);
        // A flag left by a run that was cut off is cleared on connecting.
        QCOMPARE(f.column(id, "isrun"), QStringLiteral("0"));

        // A table that cannot be read is logged once while it lasts.
        f.db->execute(QStringLiteral("alter table ar_tasklist rename to ar_tasklist_away"));
        f.passAt("2024-03-05 10:00:20");
        f.passAt("2024-03-05 10:00:30");
        QCOMPARE(f.logged(QStringLiteral("读取任务表失败！no such table: ar_tasklist")), 1);
        f.db->execute(QStringLiteral("alter table ar_tasklist_away rename to ar_tasklist"));
        f.passAt("2024-03-05 10:00:40");
        // One run in all: the slots at :20 and :30 fell into the fault and are covered by the run
        // at :40.
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 1);
    }

    // The slot at :10 is due, so the flag set beforehand is all that keeps the task from running.
    void stopRequestStartsNoRun()
    {
        Fixture f;
        f.addTask(QStringLiteral("a"), QStringLiteral("sp_other"));
        f.passAt("2024-03-05 10:00:05");
        f.stop = true;
        f.passAt("2024-03-05 10:00:10");
        QCOMPARE(f.marks(QStringLiteral("sp_other")), 0);
    }

    void sqlServerStatement_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("statement");  // empty: refused

        QTest::newRow("plain") << "sp_日结" << "exec [sp_日结]";
        QTest::newRow("blanks around") << " sp_a  " << "exec [sp_a]";
        QTest::newRow("schema-qualified") << "dbo.sp_a" << "exec [dbo].[sp_a]";
        QTest::newRow("four parts") << "srv.db.dbo.sp_a" << "exec [srv].[db].[dbo].[sp_a]";
        // Doubling the closing bracket keeps the whole text inside one quoted name, so what
        // follows it is not read as a second statement.
        QTest::newRow("closing bracket doubled") << "sp]; drop table ar_tasklist --" << "exec [sp]]; drop table ar_tasklist --]";
        QTest::newRow("quote stays inside") << "sp'x" << "exec [sp'x]";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank") << "   " << "";
        // SQL Server itself accepts an omitted schema in this form, but here an empty part is
        // refused.
        QTest::newRow("empty part") << "dbo..sp_a" << "";
        QTest::newRow("five parts") << "a.b.c.d.e" << "";
        QTest::newRow("line break") << "sp_a\nexec sp_b" << "";
        // Appended as a QChar because a NUL within a C string literal would end the text there.
        QTest::newRow("NUL") << QStringLiteral("sp_a") + QChar(0) << "";
    }

    void sqlServerStatement()
    {
        QFETCH(QString, name);
        QFETCH(QString, statement);
        try {
            QCOMPARE(procedure_call::sqlServerStatement(name), statement);
            // Catches a refused name that returns an empty statement instead of throwing, which
            // the comparison above would let pass.
            QVERIFY(!statement.isEmpty());
        } catch (const Failure&) {
            QVERIFY(statement.isEmpty());
        }
    }

    void sqliteLookupIsALiteral()
    {
        // The outer blanks are trimmed and each quote is doubled, so the name remains one literal
        // and cannot widen the condition.
        QCOMPARE(procedure_call::sqliteLookupStatement(QStringLiteral(" x' or '1'='1 ")),
                 QStringLiteral("select proctext from sysobjects where xtype='P' and name='x'' or ''1''=''1'"));
        // Flag and start time are set in one statement, so no reader finds the row marked running
        // with an older time.
        QCOMPARE(TaskRunnerPass::markRunningSql(7, at("2024-03-05 10:00:11")),
                 QStringLiteral("update ar_tasklist set isrun=1,lastruntime='2024-03-05 10:00:11' where id=7"));
        QCOMPARE(TaskRunnerPass::markDoneSql(7), QStringLiteral("update ar_tasklist set isrun=0 where id=7"));
    }

    void threadedRunnerStops_data()
    {
        QTest::addColumn<int>("graceMs");
        QTest::addColumn<bool>("passEnded");

        // The grace period is longer than the 120 seconds the test waits, so the signal can come
        // in time only if the run really ended.
        QTest::newRow("waits for the run in progress") << 600'000 << true;
        QTest::newRow("grace period over") << 20 << false;
    }

    // The clock stays at 10:00:00 throughout. With lastruntime at 09:59:50 the slot at 10:00:00
    // counts as missed, so the first pass starts the run at once, and no further slot can bring a
    // second one.
    void threadedRunnerStops()
    {
        QFETCH(int, graceMs);
        QFETCH(bool, passEnded);
        Fixture f;
        // Long enough to be still running when the stop comes, on any machine.
        f.addProcedure("sp_long", "insert into marks (proc) select 'sp_long' from (with recursive c(x) as (select 1 "
                                  "union all select x+1 from c where x<3000000) select count(*) from c)");
        const qint64 id = f.addTask(QStringLiteral("long"), QStringLiteral("sp_long"),
                                    QStringLiteral("lastruntime='2024-03-05 09:59:50'"));
        f.pass.reset();
        {
            TaskRunner runner(f.makePass(), 10, graceMs);
            QSignalSpy stopped(&runner, &TaskRunner::stopped);
            runner.start();
            // Stopping before this line appears could prevent the run altogether, and there would
            // be nothing to wait for.
            QTRY_VERIFY_WITH_TIMEOUT(f.logged(QStringLiteral("开始执行任务[long] 过程: sp_long")) == 1, 60'000);
            runner.requestStop();
            QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 120'000);
            QCOMPARE(stopped[0][0].toBool(), passEnded);
            // A second request must not emit the signal again; the short wait runs the event loop,
            // so a late one would be delivered and counted.
            runner.requestStop();
            QTest::qWait(50);
            QCOMPARE(stopped.size(), 1);
        }  // the runner waits for the run before it goes
        // Holds for both rows: even when the grace period ran out, the run was completed and its
        // flag cleared by the time the runner was destroyed.
        QCOMPARE(f.marks(QStringLiteral("sp_long")), 1);
        QCOMPARE(f.column(id, "isrun"), QStringLiteral("0"));
    }

    void threadedRunnerRunsAndStops()
    {
        Fixture f;
        f.addTask(QStringLiteral("a"), QStringLiteral("sp_other"), {}, 1);
        f.pass.reset();
        TaskRunner runner(f.makePass(), 10, 600'000);
        QSignalSpy stopped(&runner, &TaskRunner::stopped);
        runner.start();
        // The first look has to be over before the clock moves. Otherwise that look would already
        // happen at 10:00:01 and find a task that never ran, with nothing to make up.
        QTRY_VERIFY_WITH_TIMEOUT(runner.passesDone() >= 2, 60'000);
        f.clock.set("2024-03-05 10:00:01");
        QTRY_VERIFY_WITH_TIMEOUT(f.marks(QStringLiteral("sp_other")) == 1, 60'000);
        runner.requestStop();
        // The request may fall into a pass, in which case the signal comes later; without one it
        // must have come already.
        QVERIFY(runner.isPassRunning() || stopped.size() == 1);  // idle: at once
        QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 60'000);
        QCOMPARE(stopped[0][0].toBool(), true);
        // Taken after the signal, when the number of passes has to be final.
        const int passes = runner.passesDone();
        QTest::qWait(100);
        QCOMPARE(runner.passesDone(), passes);  // no pass after the stop
    }
};

// Provides an event loop, which the signals and timed waits need, without requiring a display.
QTEST_GUILESS_MAIN(TestTaskRunner)
#include "tst_task_runner.moc"
