/*
 * Tests toSqliteDialect, which turns T-SQL text into SQLite text, by feeding it tables of input
 * and expected output. One table of billing statements drives two tests: the first compares the
 * translated text, the second sends the untranslated T-SQL through a SqliteConnection on a freshly
 * installed database, so it passes only if the connection adapts the text itself. A second table
 * covers quoting, nesting, batching and malformed input, and is compared as text only. Each test
 * function reads its columns by name from the data function paired with it.
 */
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/sqlite/tsql_to_sqlite.h"
#include "shared/failure.h"

#include <QTemporaryDir>
#include <QTest>

using namespace bathsrv;

namespace {

// Every statement shape the billing engine and the connect step send, with sample values,
// as the engine builds them (blanks included).
void addBillingStatements()
{
    // The column names and types must match the QFETCH calls in the tests. Both billing tests
    // share these rows, so a row added here must also run against the installed schema, not merely
    // compare equal.
    QTest::addColumn<QString>("tsql");
    QTest::addColumn<QString>("sqlite");

    // T-SQL accepts delete without from, SQLite does not. The two-argument isnull becomes ifnull,
    // while spacing, including the trailing blank, is kept.
    QTest::newRow("pass: delete segments of closed bills")
        << QStringLiteral("delete cm_zd_jfb where kd_code not in (select kd_code from cm_zd_kdb where "
                          "isnull(kd_status,0)=0) ")
        << QStringLiteral("delete from cm_zd_jfb where kd_code not in (select kd_code from cm_zd_kdb where "
                          "ifnull(kd_status,0)=0) ");
    // Each top becomes a limit at the end of its own select: the inner one before the closing
    // parenthesis, the outer one before the trailing blank. The top 0 must survive as limit 0; if
    // it were dropped, the subquery would return every open LSID and "not in" would then leave the
    // page empty.
    QTest::newRow("pass: page at offset 0")
        << QStringLiteral("select top 5 kd_code  from cm_zd_jfb  where isnull(jf_zt,0)=0    and LSID not in "
                          "(select top 0 LSID from cm_zd_jfb cm_zd_jfb where jf_zt=0) ")
        << QStringLiteral("select kd_code  from cm_zd_jfb  where ifnull(jf_zt,0)=0    and LSID not in "
                          "(select LSID from cm_zd_jfb cm_zd_jfb where jf_zt=0 limit 0) limit 5 ");
    // The two counts differ, so a limit attached to the wrong select shows up: 5 belongs inside
    // the parentheses, 10 outside.
    QTest::newRow("pass: page at offset 5")
        << QStringLiteral("select top 10 kd_code  from cm_zd_jfb  where isnull(jf_zt,0)=0    and LSID not in "
                          "(select top 5 LSID from cm_zd_jfb cm_zd_jfb where jf_zt=0) ")
        << QStringLiteral("select kd_code  from cm_zd_jfb  where ifnull(jf_zt,0)=0    and LSID not in "
                          "(select LSID from cm_zd_jfb cm_zd_jfb where jf_zt=0 limit 5) limit 10 ");
    // No rule applies here, so the text has to come back unchanged, double blanks included.
    QTest::newRow("evaluate: by bill code")
        << QStringLiteral("select a.*,b.* from cm_zd_jfb a  inner join cm_zd_jffa b on a.jf_faname=b.fa_name  "
                          "where a.kd_code='K001' and a.jf_zt=0 ")
        << QStringLiteral("select a.*,b.* from cm_zd_jfb a  inner join cm_zd_jffa b on a.jf_faname=b.fa_name  "
                          "where a.kd_code='K001' and a.jf_zt=0 ");
    QTest::newRow("evaluate: by segment id")
        << QStringLiteral("select a.*,b.* from cm_zd_jfb a  inner join cm_zd_jffa b on a.jf_faname=b.fa_name  "
                          "where a.LSID=12 and a.jf_zt=0 ")
        << QStringLiteral("select a.*,b.* from cm_zd_jfb a  inner join cm_zd_jffa b on a.jf_faname=b.fa_name  "
                          "where a.LSID=12 and a.jf_zt=0 ");
    QTest::newRow("evaluate: close segment") << QStringLiteral("update cm_zd_jfb set jf_zt=1 where LSID=12")
                                             << QStringLiteral("update cm_zd_jfb set jf_zt=1 where LSID=12");
    // T-SQL separates these two statements by blanks alone; SQLite needs a semicolon. It goes
    // directly after the values list, so the two original blanks end up behind it.
    // SCOPE_IDENTITY() stays as a call, unlike @@ROWCOUNT further down.
    QTest::newRow("successor segment with its identity")
        << QStringLiteral("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime)  values "
                          "('K001','包房计费','B01','2026-12-13 14:00:00','2026-12-13 14:00:00')  select "
                          "SCOPE_IDENTITY() as id")
        << QStringLiteral("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime)  values "
                          "('K001','包房计费','B01','2026-12-13 14:00:00','2026-12-13 14:00:00');  select "
                          "SCOPE_IDENTITY() as id");
    QTest::newRow("pricing: billed up to")
        << QStringLiteral("update cm_zd_jfb set jf_zhjztime='2026-12-13 16:00:00' where LSID=12")
        << QStringLiteral("update cm_zd_jfb set jf_zhjztime='2026-12-13 16:00:00' where LSID=12");
    // Only the first 1 is the row count and moves to the limit. The second 1 is the selected value
    // and stays.
    QTest::newRow("posting: collecting line exists")
        << QStringLiteral("select top 1 1 from cm_zd_mxb  where kd_code='K001'   and xm_code='C01'   and "
                          "jf_faid=12   and isnull(lp_flag,0)=0 ")
        << QStringLiteral("select 1 from cm_zd_mxb  where kd_code='K001'   and xm_code='C01'   and "
                          "jf_faid=12   and ifnull(lp_flag,0)=0 limit 1 ");
    // All three isnull calls change, in the set list as well as in the condition. They keep a null
    // total from swallowing the sum: null plus 20.00 would be null, whereas ifnull gives 0 + 20.00
    // = 20.00.
    QTest::newRow("posting: accumulate")
        << QStringLiteral("update cm_zd_mxb  set jf_jssj='2026-12-13 16:41:00',     "
                          "xf_number=isnull(xf_number,0)+0.50,     xf_money=isnull(xf_money,0)+20.00 where "
                          "kd_code='K001'   and xm_code='C01'   and jf_faid=12   and isnull(lp_flag,0)=0")
        << QStringLiteral("update cm_zd_mxb  set jf_jssj='2026-12-13 16:41:00',     "
                          "xf_number=ifnull(xf_number,0)+0.50,     xf_money=ifnull(xf_money,0)+20.00 where "
                          "kd_code='K001'   and xm_code='C01'   and jf_faid=12   and ifnull(lp_flag,0)=0");
    // Input and expected text are one variable, so they cannot drift apart. The sample values
    // agree with each other: 16:11 to 16:41 is 0.50 hours, and 0.50 at 40.00 gives 20.00.
    const QString insertLine = QStringLiteral(
        "insert into cm_zd_mxb  (kd_code,zd_dpk,xm_code,xm_name,xf_number,xf_price,xf_money,  "
        "jf_kssj,jf_jssj,ld_time,ld_men,jf_faid,xf_mem,cp_bmcode)  values "
        "('K001','{6F9619FF-8B86-D011-B42D-00C04FC964FF}','C01','加钟',0.50,40.00,20.00,'2026-12-13 "
        "16:11:00','2026-12-13 16:41:00','2026-12-13 16:11:05','系统',12,'自动计费','B01')");
    QTest::newRow("posting: insert line") << insertLine << insertLine;
    QTest::newRow("posting: segment sum")
        << QStringLiteral("select sum(xf_money) as sumfee   from cm_zd_mxb where jf_faid=12")
        << QStringLiteral("select sum(xf_money) as sumfee   from cm_zd_mxb where jf_faid=12");
    // The segment id is quoted here but a bare number in other rows; the translation must leave
    // either form as it is.
    QTest::newRow("first buyout: delete charges")
        << QStringLiteral("delete cm_zd_mxb where isnull(lp_flag,0)=0 and jf_faid='12'")
        << QStringLiteral("delete from cm_zd_mxb where ifnull(lp_flag,0)=0 and jf_faid='12'");
    QTest::newRow("first buyout: segment")
        << QStringLiteral("update cm_zd_jfb set jf_zt=1,jf_mdflag=1,jf_mdtime='2026-12-13 18:00:00',"
                          "jf_zhjztime='2026-12-13 18:00:00' where LSID=12")
        << QStringLiteral("update cm_zd_jfb set jf_zt=1,jf_mdflag=1,jf_mdtime='2026-12-13 18:00:00',"
                          "jf_zhjztime='2026-12-13 18:00:00' where LSID=12");
    // Same conditions as the first buyout in reverse order, so isnull is also covered as the last
    // term of a delete.
    QTest::newRow("second buyout: delete charges")
        << QStringLiteral("delete cm_zd_mxb where jf_faid='12' and isnull(lp_flag,0)=0")
        << QStringLiteral("delete from cm_zd_mxb where jf_faid='12' and ifnull(lp_flag,0)=0");
    QTest::newRow("second buyout: segment")
        << QStringLiteral("update cm_zd_jfb set  jf_zt=0,jf_mdflag=1,jf_mdtime='2026-12-13 22:00:00',"
                          "jf_zhjztime='2026-12-13 22:00:00' where LSID=12")
        << QStringLiteral("update cm_zd_jfb set  jf_zt=0,jf_mdflag=1,jf_mdtime='2026-12-13 22:00:00',"
                          "jf_zhjztime='2026-12-13 22:00:00' where LSID=12");
    // SQLite has no built-in newid, so the name passes through unchanged and the run test needs
    // the connection to supply the function.
    QTest::newRow("new identifier") << QStringLiteral("select newid()") << QStringLiteral("select newid()");
    QTest::newRow("node stamp") << QStringLiteral("update sys_netnode set sp_ver=1")
                                << QStringLiteral("update sys_netnode set sp_ver=1");
    QTest::newRow("task list") << QStringLiteral("select * from ar_tasklist")
                               << QStringLiteral("select * from ar_tasklist");
    // SQLite would read "dbo." as the name of an attached database, so the prefix is removed. The
    // doubled quote inside the name is an escaped quote and does not end the literal.
    QTest::newRow("stored procedure lookup")
        << QStringLiteral("select * from dbo.sysobjects where xtype='p' and  name='sp_备份''日结'")
        << QStringLiteral("select * from sysobjects where xtype='p' and  name='sp_备份''日结'");
    // @@ROWCOUNT becomes changes(), which reports the rows touched by the latest insert, update or
    // delete on the same connection. The added semicolon makes the count a statement of its own
    // after the update.
    QTest::newRow("task edit with its row count")
        << QStringLiteral("update ar_tasklist set taskname='新' where id=7 and taskname='旧' select @@ROWCOUNT as n")
        << QStringLiteral("update ar_tasklist set taskname='新' where id=7 and taskname='旧'; select changes() as n");
    // This delete already has its from, so a second one must not be added.
    QTest::newRow("task delete with its row count")
        << QStringLiteral("delete from ar_tasklist where id=7 select @@ROWCOUNT as n")
        << QStringLiteral("delete from ar_tasklist where id=7; select changes() as n");
    QTest::newRow("row count text in a literal stays")
        << QStringLiteral("select '@@ROWCOUNT' as n") << QStringLiteral("select '@@ROWCOUNT' as n");
}

}  // namespace

// Qt Test runs each private slot once per row of the slot with the same name plus "_data".
// Renaming one of a pair without the other leaves the test without its rows.
class TestTsqlToSqlite : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void billingStatements_data() { addBillingStatements(); }
    // The comparison is exact, so a changed blank or letter case fails the row just as a wrong
    // keyword does.
    void billingStatements()
    {
        QFETCH(QString, tsql);
        QFETCH(QString, sqlite);
        QCOMPARE(toSqliteDialect(tsql), sqlite);
    }

    // The adapted statements must be valid SQLite against the real schema, not just look right.
    void billingStatementsRun_data() { addBillingStatements(); }
    // Every row gets its own new database, so no row sees the changes of an earlier one. The
    // sqlite column is not fetched: what counts here is that the statement executes, not what it
    // returns.
    void billingStatementsRun()
    {
        QFETCH(QString, tsql);
        // Declared before the connection, so it is destroyed after it and the directory is removed
        // only once the connection object is gone.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SqliteConnection db(dir.filePath(QStringLiteral("zy_sos.db")), true);
        // The order matters: the directory is new and the database has no tables yet, so it must
        // be opened and the schema installed before the statement can resolve its names.
        db.open();
        installMissingTables(db, SqlDialect::Sqlite);
        try {
            db.execute(tsql);
        } catch (const Failure& f) {
            // Turns the exception into a failure of the current row, with the database's message
            // in the test output.
            QFAIL(qPrintable(f.message()));
        }
    }

    // These rows are compared as text and never executed, so they can use made-up tables and
    // incomplete SQL.
    void otherShapes_data()
    {
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<QString>("sqlite");

        const QString literal = QStringLiteral("select 'isnull( select top 5 delete x where ) it''s' as t");
        QTest::newRow("quoted literal untouched") << literal << literal;
        // The literal holds rule words and an unmatched closing parenthesis. None of it may count;
        // only the isnull after the closing quote is code.
        QTest::newRow("literal in an update")
            << QStringLiteral("update t set a='select top 5 ) delete x where isnull(b,0)' where isnull(c,0)=0")
            << QStringLiteral("update t set a='select top 5 ) delete x where isnull(b,0)' where ifnull(c,0)=0");
        // Square brackets and double quotes enclose names, so rule words inside them are protected
        // just as in literals.
        const QString idents = QStringLiteral("select [select top 1], \"isnull(\" from [delete x where]");
        QTest::newRow("bracketed and quoted names untouched") << idents << idents;
        // The limit has to come before the "--", since anything after it on that line belongs to
        // the comment.
        QTest::newRow("comment untouched, limit before it")
            << QStringLiteral("select top 2 a from t -- top 9 isnull( delete x where\n")
            << QStringLiteral("select a from t limit 2 -- top 9 isnull( delete x where\n");
        QTest::newRow("block comment")
            << QStringLiteral("select /* top 3 */ a from t /* ) */ where isnull(b,0)=0")
            << QStringLiteral("select /* top 3 */ a from t /* ) */ where ifnull(b,0)=0");
        QTest::newRow("inner top 0") << QStringLiteral("select a from t where b not in (select top 0 b from u)")
                                     << QStringLiteral("select a from t where b not in (select b from u limit 0)");
        // Each limit lands at the end of its own level: 1 before the innermost parenthesis, 2
        // before the next one, and 3 at the very end, after "and d=1".
        QTest::newRow("nested tops")
            << QStringLiteral("select top 3 a from t where b in (select top 2 b from u where c in "
                              "(select top 1 c from v)) and d=1")
            << QStringLiteral("select a from t where b in (select b from u where c in "
                              "(select c from v limit 1) limit 2) and d=1 limit 3");
        // SQLite wants limit after order by, so the count goes right before the parenthesis that
        // closes the subquery, not the one that closes ifnull.
        QTest::newRow("top in a function argument")
            << QStringLiteral("select isnull((select top 1 a from t order by a),0) as x")
            << QStringLiteral("select ifnull((select a from t order by a limit 1),0) as x");
        QTest::newRow("procedure catalogue, any case")
            << QStringLiteral("SELECT name FROM DBO.SysObjects WHERE xtype='P'")
            << QStringLiteral("SELECT name FROM SysObjects WHERE xtype='P'");
        const QString catalogueInText = QStringLiteral("select 'dbo.sysobjects' as a, [dbo].[sysobjects] from t");
        QTest::newRow("catalogue name in a literal or brackets untouched") << catalogueInText << catalogueInText;
        // Only the plain two-part name loses its prefix. Another table, blanks around the dot or a
        // further qualifier in front leave the text alone.
        QTest::newRow("other dbo names untouched")
            << QStringLiteral("select * from dbo.ar_tasklist, dbo . sysobjects, master.dbo.sysobjects")
            << QStringLiteral("select * from dbo.ar_tasklist, dbo . sysobjects, master.dbo.sysobjects");
        // Keywords match in any case and with a blank before the parenthesis. Inserted words are
        // lower case; the rest keeps its spelling.
        QTest::newRow("upper case") << QStringLiteral("SELECT TOP 5 A FROM T WHERE ISNULL (B,0)=0")
                                    << QStringLiteral("SELECT A FROM T WHERE ifnull (B,0)=0 limit 5");
        QTest::newRow("top in parentheses") << QStringLiteral("select top (3) a from t")
                                            << QStringLiteral("select a from t limit 3");
        QTest::newRow("distinct top") << QStringLiteral("select distinct top 3 a from t")
                                      << QStringLiteral("select distinct a from t limit 3");
        // Without a number behind it, top is an ordinary column name.
        QTest::newRow("top without a count") << QStringLiteral("select top from t")
                                             << QStringLiteral("select top from t");
        // SQLite has its own postfix isnull operator, so the word is replaced only when a
        // parenthesis follows.
        QTest::newRow("isnull operator without parenthesis") << QStringLiteral("select a from t where b isnull")
                                                             << QStringLiteral("select a from t where b isnull");
        QTest::newRow("delete from kept") << QStringLiteral("delete from t where a=1")
                                          << QStringLiteral("delete from t where a=1");
        QTest::newRow("delete with line break") << QStringLiteral("DELETE\n  t where a=1")
                                                << QStringLiteral("DELETE\n  from t where a=1");
        // The select is the source of the insert. A semicolon before it would cut the insert in
        // half.
        QTest::newRow("insert select stays one statement")
            << QStringLiteral("insert into t (a,b) select top 2 a,b from u")
            << QStringLiteral("insert into t (a,b) select a,b from u limit 2");
        // An insert takes one select as its source, so the first continues the statement and the
        // second starts a new one.
        QTest::newRow("insert select then a further select")
            << QStringLiteral("insert into t (a) select a from u select SCOPE_IDENTITY() as id")
            << QStringLiteral("insert into t (a) select a from u; select SCOPE_IDENTITY() as id");
        QTest::newRow("insert values then identity")
            << QStringLiteral("insert into t (a) values (1) select SCOPE_IDENTITY() as id")
            << QStringLiteral("insert into t (a) values (1); select SCOPE_IDENTITY() as id");
        QTest::newRow("two statements without separator")
            << QStringLiteral("update t set a=1 where b=2 delete t where c=3")
            << QStringLiteral("update t set a=1 where b=2; delete from t where c=3");
        // The first limit must precede the inserted semicolon, otherwise it would fall into the
        // second statement.
        QTest::newRow("each select keeps its own limit")
            << QStringLiteral("select top 1 a from t  select top 2 b from u")
            << QStringLiteral("select a from t limit 1;  select b from u limit 2");
        QTest::newRow("separator already written") << QStringLiteral("update t set a=1; select 1")
                                                   << QStringLiteral("update t set a=1; select 1");
        QTest::newRow("subquery is no new statement")
            << QStringLiteral("update t set a=(select top 1 b from u) where c in (select c from v)")
            << QStringLiteral("update t set a=(select b from u limit 1) where c in (select c from v)");
        // A select after union all continues the same statement and gets no semicolon.
        QTest::newRow("union") << QStringLiteral("select a from t union all select b from u")
                               << QStringLiteral("select a from t union all select b from u");
        // The select after "as" is the body of the view, so the text must not be split there.
        const QString view = QStringLiteral("create view v as select a from t");
        QTest::newRow("definition is no batch") << view << view;
        const QString table = QStringLiteral("create table t (a int, b varchar(10) default 'x')");
        QTest::newRow("create table") << table << table;
        // QString compares null and empty as equal, so either result passes.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("unterminated literal") << QStringLiteral("select 'isnull(") << QStringLiteral("select 'isnull(");
        // Unclosed input is not repaired: the limit simply goes at the end of the text.
        QTest::newRow("unbalanced parenthesis") << QStringLiteral("select top 1 a from t where (b=1")
                                                << QStringLiteral("select a from t where (b=1 limit 1");
        QTest::newRow("Chinese text") << QStringLiteral("select * from cm_zd_jffa where fa_dw='分钟'")
                                      << QStringLiteral("select * from cm_zd_jffa where fa_dw='分钟'");
        // The bill code contains the letters of top, dbo and isnull, but inside a literal, so the
        // statement must come back unchanged.
        const QString ruleWordsInCode = QStringLiteral(
            "select a.*,b.* from cm_zd_jfb a  inner join cm_zd_jffa b on a.jf_faname=b.fa_name  where "
            "a.kd_code='STOP-DBO-ISNULL' and a.jf_zt=0 ");
        QTest::newRow("rule words only inside a bill code") << ruleWordsInCode << ruleWordsInCode;
        QTest::newRow("one statement word in mixed case") << QStringLiteral("Update t Set a=1 Where b=2")
                                                          << QStringLiteral("Update t Set a=1 Where b=2");
        QTest::newRow("upper-case insert then identity")
            << QStringLiteral("INSERT INTO t (a) VALUES (1) SELECT SCOPE_IDENTITY() AS id")
            << QStringLiteral("INSERT INTO t (a) VALUES (1); SELECT SCOPE_IDENTITY() AS id");
        // The split must not depend on another rule applying: this batch needs nothing but the
        // semicolon.
        QTest::newRow("update then select, no other rule word") << QStringLiteral("update t set a=1 select b from u")
                                                                << QStringLiteral("update t set a=1; select b from u");
    }
    void otherShapes()
    {
        QFETCH(QString, tsql);
        QFETCH(QString, sqlite);
        QCOMPARE(toSqliteDialect(tsql), sqlite);
    }
};

// Supplies a main function with a QCoreApplication, so no display is needed. The moc include below
// is required because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestTsqlToSqlite)
#include "tst_tsql_to_sqlite.moc"
