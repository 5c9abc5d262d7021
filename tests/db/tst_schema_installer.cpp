/*
 * Checks that the schema text of each SQL dialect is parsed into tables with their statements, and
 * that installing creates what is missing, leaves the rest alone and reports one line per table.
 * The SQLite tests run against a real database file in a temporary folder and look at the result
 * through queries or the sqlite3 tool. The SQL Server test has no server: a recording connection
 * answers the existence lookups and keeps the executed statements for comparison. The table lists
 * at the top fix the expected order for the parsed names and for the reports.
 */
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/failure.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace bathsrv;

// Lets the dialect travel through a test-data column. The macro specializes a template of Qt's
// global scope, so it stands outside the namespaces.
Q_DECLARE_METATYPE(bathsrv::SqlDialect)

namespace {

// The order is part of the expectation: parsed names and report lines are compared as ordered
// lists, and tests patch expected lines by position, such as 1 for cm_zd_jfb and 4 for
// ar_tasklist. The SQLite list below is built from this one at start-up, so this one has to be
// defined first.
const QStringList kTables = {
    QStringLiteral("cm_zd_kdb"),   QStringLiteral("cm_zd_jfb"),  QStringLiteral("cm_zd_jffa"),
    QStringLiteral("cm_zd_mxb"),   QStringLiteral("ar_tasklist"), QStringLiteral("sys_netnode"),
};
// The embedded database also keeps the catalogue of procedures it knows; SQL Server has its own.
const QStringList kSqliteTables = kTables + QStringList{QStringLiteral("sysobjects")};

// Splits a list at blanks. Where a long list is written as several adjacent literals, each piece
// but the last must end in a blank, or two names run together.
QStringList words(const char* list)
{
    return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
}

// Builds the expected report by putting each table name in place of %1, in list order. Tests with
// a mixed outcome start from this list and overwrite single lines.
QStringList reportFor(const QString& format, const QStringList& tables = kSqliteTables)
{
    QStringList lines;
    for (const QString& table : tables)
        lines << format.arg(table);
    return lines;
}

// Answers the SQL Server existence query from a set of table names and records the rest.
class RecordingConnection final : public SqlConnection {
public:
    // Names the pretended server already has. The lookup compares them case-sensitively, so they
    // must be spelled as the installer asks for them.
    QSet<QString> existing;
    // Statements in the order they were run; sqlServerDialect picks one out by its position.
    QStringList executed;

    void open() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    void execute(const QString& sql) override { executed << sql; }
    // Returns one row if the captured name is in the set and no row otherwise, with the name
    // column there either way. Any other query raises a Failure, so a changed lookup statement
    // fails the test instead of passing for a missing table.
    ResultSet query(const QString& sql) override
    {
        // Anchored at both ends: the lookup has to match to the letter, and the quoted name is
        // what gets captured.
        static const QRegularExpression lookup(
            QStringLiteral("^select name from sysobjects where xtype='U' and name='(\\w+)'$"));
        const auto m = lookup.match(sql);
        if (!m.hasMatch())
            throw Failure(QStringLiteral("unexpected query: ") + sql);
        ResultSet r;
        r.columns << QStringLiteral("name");
        if (existing.contains(m.captured(1)))
            r.appendRow({SqlValue::text(m.captured(1))});
        return r;
    }
    bool inTransaction() const override { return false; }
    void beginTransaction() override {}
    void commit() override {}
    void rollback() override {}
};

}  // namespace

class TestSchemaInstaller : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bothFilesDescribeTheSameTables_data()
    {
        QTest::addColumn<SqlDialect>("dialect");
        QTest::newRow("sqlite") << SqlDialect::Sqlite;
        QTest::newRow("sqlserver") << SqlDialect::SqlServer;
    }
    void bothFilesDescribeTheSameTables()
    {
        QFETCH(SqlDialect, dialect);
        const auto tables = parseSchema(schemaText(dialect));
        QStringList names;
        for (const auto& t : tables)
            names << t.name;
        QCOMPARE(names, dialect == SqlDialect::Sqlite ? kSqliteTables : kTables);
        // Every column of each shared table in one file is declared, in the same order, in the other.
        const auto other = parseSchema(
            schemaText(dialect == SqlDialect::Sqlite ? SqlDialect::SqlServer : SqlDialect::Sqlite));
        // Takes the first word of each indented line that goes on with another word: "  x int"
        // gives x. The create line has no indentation and so gives no column. MultilineOption lets
        // ^ match at each line start.
        static const QRegularExpression column(QStringLiteral(R"(^\s+(\w+)\s+\w)"),
                                               QRegularExpression::MultilineOption);
        // Counts over the shared list: the SQLite file has sysobjects as a seventh table, and
        // indexing the other result with it would run past the end.
        for (size_t i = 0; i < size_t(kTables.size()); ++i) {
            QStringList mine;
            QStringList theirs;
            for (auto it = column.globalMatch(tables[i].statements.front()); it.hasNext();)
                mine << it.next().captured(1);
            for (auto it = column.globalMatch(other[i].statements.front()); it.hasNext();)
                theirs << it.next().captured(1);
            // Without this, two empty lists would compare equal if the pattern ever stopped
            // matching.
            QVERIFY(!mine.isEmpty());
            QCOMPARE(mine, theirs);
            // The statements after the first are compared by count, so an index added to one
            // dialect's file has to be added to the other as well.
            QCOMPARE(tables[i].statements.size(), other[i].statements.size());
        }
    }

    void parsing()
    {
        // The sample mixes what a schema file may contain: comments on their own line and behind
        // code, a quoted text holding both -- and ;, mixed line endings, upper case, bracketed
        // names, and an index that comes after a different table.
        const auto tables = parseSchema(QStringLiteral(
            "-- heading\n"
            "create table a (\n  x int, -- why\n  y varchar(10) default '--not a comment;'\n);\r\n"
            "CREATE TABLE [dbo].[b] (x int);\n"
            "create index ix_b on b (x);\n"
            "create unique index ix_a on a (y);\n"));
        QCOMPARE(tables.size(), size_t(2));
        QCOMPARE(tables[0].name, QStringLiteral("a"));
        // The create statement and ix_a: an index goes to the table it names, although table b
        // stands between them in the text.
        QCOMPARE(tables[0].statements.size(), qsizetype(2));
        QVERIFY(tables[0].statements[0].contains(QLatin1String("'--not a comment;'")));
        QVERIFY(!tables[0].statements[0].contains(QLatin1String("why")));
        QVERIFY(!tables[0].statements[0].endsWith(u';'));
        QVERIFY(tables[0].statements[1].startsWith(QLatin1String("create unique index ix_a")));
        // The name loses its schema prefix and brackets, while the statement below keeps them as
        // written.
        QCOMPARE(tables[1].name, QStringLiteral("b"));
        QCOMPARE(tables[1].statements, (QStringList{QStringLiteral("CREATE TABLE [dbo].[b] (x int)"),
                                                    QStringLiteral("create index ix_b on b (x)")}));
    }

    // The names are listed in declared order, since the test compares against the columns of a
    // select * as an ordered list.
    void columnsOnSqlite_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("open bills") << QStringLiteral("cm_zd_kdb") << words("kd_code kd_status");
        QTest::newRow("segments") << QStringLiteral("cm_zd_jfb")
                                  << words("LSID kd_code jf_faname cp_bmcode jf_ksjztime jf_zhjztime jf_zt jf_mdflag "
                                           "jf_mdtime");
        QTest::newRow("plans") << QStringLiteral("cm_zd_jffa")
                               << words("fa_name fa_type fa_dw fa_xmcode fa_xmname fa_cscode fa_csname fa_mdcode "
                                        "fa_mdname fa_mdcode2 fa_mdname2 jb_jbzc jb_jbjg jb_jzzc jb_jzjg jb_jzzcfz2 "
                                        "jb_jzzcfz1 jb_bjflag jb_bjffz jb_mdflag jb_mdjg jb_mdzc jb_mdjf jb_mdjffa "
                                        "jb_mdjffz jb_mdjg2 jb_mdzc2 jb_mdjf2 jb_mdjffa2 jb_mdjffz2 cs_csjflag "
                                        "cs_csbzflag cs_cstime cs_csjffa");
        QTest::newRow("detail lines") << QStringLiteral("cm_zd_mxb")
                                      << words("LSID kd_code zd_dpk xm_code xm_name xf_number xf_price xf_money "
                                               "jf_kssj jf_jssj ld_time ld_men jf_faid xf_mem cp_bmcode lp_flag");
        QTest::newRow("tasks") << QStringLiteral("ar_tasklist")
                               << words("id taskID taskname taskproc isActive isrun lastruntime RunFreq week1 week2 "
                                        "week3 week4 week5 week6 week7 monthday1 monthday2 monthday3 monthday4 "
                                        "DayFreq onetime cycletype cycleInterval cyclestart cyclestop begindate "
                                        "isenddate enddate memo");
        QTest::newRow("node stamp") << QStringLiteral("sys_netnode") << words("sp_ver");
    }
    void columnsOnSqlite()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        QTemporaryDir dir;
        // The folder is new, so this open has to create the database file.
        SqliteConnection db(dir.filePath(QStringLiteral("s.db")), true);
        db.open();
        installMissingTables(db, SqlDialect::Sqlite);
        // No row was inserted; the column names have to come with an empty result too.
        const ResultSet r = db.query(QStringLiteral("select * from %1").arg(table));
        QCOMPARE(r.columns, columns);
    }

    void installsOnceOnSqlite()
    {
        QTemporaryDir dir;
        SqliteConnection db(dir.filePath(QStringLiteral("zy_sos.db")), true);
        db.open();
        QCOMPARE(installMissingTables(db, SqlDialect::Sqlite), reportFor(QStringLiteral("created table %1")));
        // A row placed between the two runs: a second run that dropped and rebuilt the table would
        // lose it, and the count below would be 0 instead of 1.
        db.execute(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('K1')"));
        // SQLite raises this number with each change to the schema, so an equal value before and
        // after shows that the second run altered nothing.
        const QString schemaVersion = QStringLiteral("pragma schema_version");
        const auto before = db.query(schemaVersion).rows()[0][0].asInteger();
        QCOMPARE(installMissingTables(db, SqlDialect::Sqlite), reportFor(QStringLiteral("table %1 already exists")));
        QCOMPARE(db.query(schemaVersion).rows()[0][0].asInteger(), before);
        QCOMPARE(db.query(QStringLiteral("select count(*) from cm_zd_kdb")).rows()[0][0].asInteger(), 1);

        // The name filter leaves out the indexes SQLite makes by itself for keys, whose names
        // start with sqlite_autoindex.
        const ResultSet indexes = db.query(
            QStringLiteral("select name from sqlite_master where type='index' and name like 'ix%' order by name"));
        QStringList names;
        for (const auto& row : indexes.rows())
            names << row[0].asText();
        QCOMPARE(names, words("ix_cm_zd_jfb_kd_code ix_cm_zd_jffa_fa_name ix_cm_zd_mxb_jf_faid"));
    }

    void keepsExistingTables()
    {
        QTemporaryDir dir;
        SqliteConnection db(dir.filePath(QStringLiteral("zy_sos.db")), true);
        db.open();
        // A table of another shape under one of the names is left exactly as it is.
        db.execute(QStringLiteral("create table CM_ZD_KDB (kd_code text, extra text)"));
        db.execute(QStringLiteral("insert into CM_ZD_KDB values ('K1','kept')"));
        QStringList expected = reportFor(QStringLiteral("created table %1"));
        // The table was made in upper case and must still be found; the report uses the schema's
        // own spelling.
        expected[0] = QStringLiteral("table cm_zd_kdb already exists");
        QCOMPARE(installMissingTables(db, SqlDialect::Sqlite), expected);
        QCOMPARE(db.query(QStringLiteral("select extra from cm_zd_kdb")).rows()[0][0].asText(), QStringLiteral("kept"));
    }

    void tasksTable()
    {
        QTemporaryDir dir;
        SqliteConnection db(dir.filePath(QStringLiteral("zy_sos.db")), true);
        db.open();
        installMissingTables(db, SqlDialect::Sqlite);
        // Two equal rows that leave out id, so that the database has to number them 1 and 2.
        // SQLite has no newid() of its own, so the insert also shows that the connection supplies
        // it.
        for (int i = 0; i < 2; ++i) {
            db.execute(QStringLiteral("insert into ar_tasklist (taskID,taskname,taskproc,isActive,RunFreq,DayFreq,"
                                      "onetime,cycletype,cycleInterval,enddate) values (newid(),'备份','sp_backup',1,1,2,"
                                      "'2017-07-01 08:00:00','秒钟',5,'2099-12-31 00:00:00')"));
        }
        const ResultSet r = db.query(QStringLiteral("select * from ar_tasklist order by id"));
        QCOMPARE(r.rows().size(), size_t(2));
        const int id = r.columnIndex(u"id");
        QCOMPARE(r.rows()[0][size_t(id)].asInteger(), 1);
        QCOMPARE(r.rows()[1][size_t(id)].asInteger(), 2);
        // The usual text form of a GUID: 32 hexadecimal digits and four hyphens.
        QCOMPARE(r.rows()[0][size_t(r.columnIndex(u"taskID"))].asText().size(), 36);
        QCOMPARE(r.rows()[0][size_t(r.columnIndex(u"cycletype"))].asText(), QStringLiteral("秒钟"));
        QCOMPARE(r.rows()[0][size_t(r.columnIndex(u"onetime"))].asText(), QStringLiteral("2017-07-01 08:00:00"));
        // The insert did not name isrun, and the column has no default that would fill it.
        QVERIFY(r.rows()[0][size_t(r.columnIndex(u"isrun"))].isNull());
        QVERIFY(r.rows()[0][size_t(r.columnIndex(u"isActive"))].asBoolean());
        // Nothing is read back: this step passes if the table and column exist and the statement
        // raises no failure.
        db.execute(QStringLiteral("update sys_netnode set sp_ver=1"));
    }

    void readableBySqliteTool()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (tool.isEmpty())
            QSKIP("the sqlite3 command-line tool is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zy_sos.db"));
        {
            // The inner block destroys the connection before the other process opens the same
            // file.
            SqliteConnection db(path, true);
            db.open();
            installMissingTables(db, SqlDialect::Sqlite);
        }
        QProcess process;
        process.start(tool, {path, QStringLiteral(".tables")});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        // The tool prints the names in padded columns over several lines, so any run of white
        // space separates them. Their order is not that of creation, hence the sorting on both
        // sides.
        QStringList listed = QString::fromUtf8(process.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                                      Qt::SkipEmptyParts);
        listed.sort();
        QStringList expected = kSqliteTables;
        expected.sort();
        QCOMPARE(listed, expected);
    }

    void sqlServerDialect()
    {
        RecordingConnection server;
        server.existing = {QStringLiteral("cm_zd_jfb"), QStringLiteral("ar_tasklist")};
        QStringList expected = reportFor(QStringLiteral("created table %1"), kTables);
        expected[1] = QStringLiteral("table cm_zd_jfb already exists");
        expected[4] = QStringLiteral("table ar_tasklist already exists");
        QCOMPARE(installMissingTables(server, SqlDialect::SqlServer), expected);

        QStringList created;
        for (const QString& sql : std::as_const(server.executed)) {
            // Each statement must arrive by its own execute call, with its closing semicolon taken
            // off.
            QVERIFY2(!sql.contains(u';'), qPrintable(sql));
            // Covers the indexes too: a table that already exists gets none of its further
            // statements, such as the index on cm_zd_jfb.
            QVERIFY2(!sql.contains(QLatin1String("cm_zd_jfb")) && !sql.contains(QLatin1String("ar_tasklist")),
                     qPrintable(sql));
            // Keeps the text before the first bracket and folds line breaks and runs of blanks, so
            // the column lists do not matter here.
            created << sql.section(u'(', 0, 0).simplified();
        }
        QCOMPARE(created, (QStringList{QStringLiteral("create table cm_zd_kdb"), QStringLiteral("create table cm_zd_jffa"),
                                       QStringLiteral("create index ix_cm_zd_jffa_fa_name on cm_zd_jffa"),
                                       QStringLiteral("create table cm_zd_mxb"),
                                       QStringLiteral("create index ix_cm_zd_mxb_jf_faid on cm_zd_mxb"),
                                       QStringLiteral("create table sys_netnode")}));
        // Position 3 is the create statement of cm_zd_mxb, after two tables and one index. The
        // blanks inside the literal must match the schema file's alignment exactly.
        QVERIFY(server.executed[3].contains(QLatin1String("LSID        int identity(1,1) not null primary key")));
        QVERIFY(server.executed[3].contains(QLatin1String("collate Chinese_PRC_CI_AS")));
    }
};

QTEST_GUILESS_MAIN(TestSchemaInstaller)
#include "tst_schema_installer.moc"
