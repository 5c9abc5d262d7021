// Demonstration data on a real SQLite file: seeded once and whole, consistent with itself.
#include "app/demo_database.h"
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/failure.h"
#include "support/billing_fixture.h"
#include "support/temp_app_dir.h"

#include <QTest>

#include <memory>

using namespace bathsrv;
using bathsrv::test::TempAppDir;

namespace {

// Compared against the whole list a second seeding returns, so the refusal must be the only line
// and match to the letter.
const QString kNotAdded = QStringLiteral("demo data not added: the database already holds billing plans");

}  // namespace

// Every test starts on what init() builds: a new folder, a new SQLite file and empty tables. It
// then calls seed() and reads the result back with count(), column() or snapshot() over the same
// connection. Tests may rename or drop tables without restoring them, since the next init()
// replaces both members.
class TestDemoDatabase : public QObject {
    Q_OBJECT
private:
    // Meant for count(*) selects, which yield one row even over an empty table, so the at(0) calls
    // have something to read.
    qint64 count(const QString& select) { return m_db->query(select).rows().at(0).at(0).asInteger(); }
    // Keeps the first column only, in the order the database returns the rows; a select expected
    // to give several values needs its own order by.
    QStringList column(const QString& select)
    {
        QStringList out;
        const ResultSet result = m_db->query(select);
        for (const auto& row : result.rows())
            out << row.at(0).asText();
        return out;
    }
    // Every row of the tables the seeding writes, as text.
    QString snapshot()
    {
        QString out;
        // The bar after each value and the line feed after each row keep neighbours apart:
        // "ab","c" becomes ab|c| while "a","bc" becomes a|bc|.
        for (const char* table : {"cm_zd_jffa", "cm_zd_kdb", "cm_zd_jfb", "sys_netnode", "sysobjects", "ar_tasklist"}) {
            const ResultSet result = m_db->query(QStringLiteral("select * from ") + QLatin1String(table));
            for (const auto& row : result.rows()) {
                for (const auto& value : row)
                    out += value.asText() + QLatin1Char('|');
                out += QLatin1Char('\n');
            }
        }
        return out;
    }
    // The clock is passed in, so bill codes and start times can be compared with fixed text.
    QStringList seed(const QString& now = QStringLiteral("2026-12-13 15:00:42"))
    {
        return seedDemoDatabase(*m_db, SqlDialect::Sqlite, test::at(now));
    }

    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<SqliteConnection> m_db;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<TempAppDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<SqliteConnection>(m_dir->file(QStringLiteral("zy_sos.db")), true);
        m_db->open();
        // The tables must exist before seed() runs; they start empty, which the exact counts in
        // the tests rely on.
        installMissingTables(*m_db, SqlDialect::Sqlite);
    }

    void seedsOnce()
    {
        // 8 segments on 7 bills means the segments are not one to a bill, so bills and segments
        // are counted separately below.
        QCOMPARE(seed(), (QStringList{QStringLiteral("demo data: 6 billing plans, 7 bills (6 open) with 8 segments, "
                                                     "3 workstations"),
                                      QStringLiteral("demo data: 3 stored procedures, 1 scheduled task")}));
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_jffa")), 6);
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_kdb where isnull(kd_status,0)=0")), 6);
        // Each segment's two times are equal and cm_zd_mxb is empty, so the data starts with
        // nothing charged yet.
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_jfb where jf_zt=0 and jf_ksjztime=jf_zhjztime")), 8);
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_mxb")), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from sys_netnode")), 3);
        QCOMPARE(count(QStringLiteral("select count(*) from ar_tasklist")), 1);

        const QString before = snapshot();
        // The later clock matters: seeding again would bring codes and times of 14 December, and
        // the snapshot also shows changed values that leave the row counts as they were.
        QCOMPARE(seed(QStringLiteral("2026-12-14 09:00:00")), QStringList{kNotAdded});
        QCOMPARE(snapshot(), before);
    }

    // Start times count back from the minute the seeding ran in.
    void startTimesFollowTheClock()
    {
        seed(QStringLiteral("2026-12-13 15:00:42"));
        // The 42 seconds are dropped before counting back: from 15:00:00, the first segment lies
        // 135 minutes earlier at 12:45:00 and the last 200 minutes earlier at 11:40:00.
        QCOMPARE(column(QStringLiteral("select jf_ksjztime from cm_zd_jfb order by LSID")),
                 (QStringList{QStringLiteral("2026-12-13 12:45:00"), QStringLiteral("2026-12-13 13:50:00"),
                              QStringLiteral("2026-12-13 09:40:00"), QStringLiteral("2026-12-13 12:00:00"),
                              QStringLiteral("2026-12-13 14:00:00"), QStringLiteral("2026-12-13 14:20:00"),
                              QStringLiteral("2026-12-13 14:35:00"), QStringLiteral("2026-12-13 11:40:00")}));
        // A single distinct prefix shows that every bill code carries the seeding date: 2026-12-13
        // gives KD20261213.
        QCOMPARE(column(QStringLiteral("select distinct substr(kd_code,1,10) from cm_zd_kdb")),
                 QStringList{QStringLiteral("KD20261213")});
    }

    // Every plan a segment or a successor column names exists, and the task's procedure is
    // in the catalogue, so the data exercises the engine instead of its error paths.
    void dataIsConsistent()
    {
        seed();
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_jfb where jf_faname not in "
                                      "(select fa_name from cm_zd_jffa)")),
                 0);
        for (const char* successor : {"jb_mdjffa", "cs_csjffa"}) {
            // The single arg() call fills both %1 places with the column name. Plans with a null
            // or empty successor are left out, as they name no plan.
            QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_jffa where isnull(%1,'')<>'' and %1 not in "
                                          "(select fa_name from cm_zd_jffa)")
                               .arg(QLatin1String(successor))),
                     0);
        }
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_jffa where jb_jbzc<=0 or jb_jzzc<=0 or fa_type<>0")), 0);
        // Both units must occur and no other. The expected order is that of the code points: 分
        // (U+5206) sorts before 小 (U+5C0F).
        QCOMPARE(column(QStringLiteral("select distinct fa_dw from cm_zd_jffa order by fa_dw")),
                 (QStringList{QStringLiteral("分钟"), QStringLiteral("小时")}));
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_jffa where jb_mdflag=1 and jb_mdjf=1")), 1);
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_jffa where cs_csjflag=1")), 1);
        // The join gives 1 only if the task finds exactly one procedure: a missing name would give
        // 0, a doubled one 2.
        QCOMPARE(count(QStringLiteral("select count(*) from ar_tasklist a inner join sysobjects s on "
                                      "s.name=a.taskproc and s.xtype='P'")),
                 1);
        // value(0) gives an empty string when there is no task, so the size check fails in the
        // ordinary way instead of reading past the list.
        const QString taskId = column(QStringLiteral("select taskID from ar_tasklist")).value(0);
        QCOMPARE(taskId.size(), 36);
        QCOMPARE(taskId, taskId.toUpper());
    }

    // One transaction: a failure half way leaves nothing, and a later run seeds in full.
    void failureLeavesNothing()
    {
        m_db->execute(QStringLiteral("alter table sys_netnode rename to sys_netnode_away"));
        QVERIFY_THROWS_EXCEPTION(Failure, seed());
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_jffa")), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_jfb")), 0);
        // SQLite refuses to begin a transaction inside an open one, so one left behind would make
        // the second seeding fail.
        QVERIFY(!m_db->inTransaction());

        m_db->execute(QStringLiteral("alter table sys_netnode_away rename to sys_netnode"));
        // A plan left over from the failed run would bring back the single refusal line; two lines
        // show that the seeding really ran.
        QCOMPARE(seed().size(), 2);
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_jffa")), 6);
    }

    // Unlike sys_netnode above, a missing sysobjects does not fail the seeding: the plans still go
    // in, and the second report line says that the task was left out.
    void withoutProcedureCatalogueNoTask()
    {
        m_db->execute(QStringLiteral("drop table sysobjects"));
        const QStringList lines = seed();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(1).contains(QStringLiteral("no scheduled task")), qPrintable(lines.at(1)));
        QCOMPARE(count(QStringLiteral("select count(*) from ar_tasklist")), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from cm_zd_jffa")), 6);
    }

    void existingProcedureIsKept()
    {
        m_db->execute(QStringLiteral("insert into sysobjects (name,xtype,proctext) values "
                                     "('SP_RESET_NETNODE','P','select 1')"));
        // One of the three procedures is already there, so two are added and the table ends with 1
        // + 2 = 3 rows. The name is stored in upper case and looked up in lower case, so the match
        // must ignore case, and a second copy would show as an extra row.
        QCOMPARE(seed().at(1), QStringLiteral("demo data: 2 stored procedures, 1 scheduled task"));
        QCOMPARE(column(QStringLiteral("select proctext from sysobjects where name='sp_reset_netnode'")),
                 QStringList{QStringLiteral("select 1")});
        QCOMPARE(count(QStringLiteral("select count(*) from sysobjects")), 3);
    }
};

QTEST_GUILESS_MAIN(TestDemoDatabase)
#include "tst_demo_database.moc"
