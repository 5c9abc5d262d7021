// The query helpers on a real SQLite file reached through the service data module, the way the
// billing engine reaches the database.
#include "app/headless_error_box.h"
#include "db/connection_factory.h"
#include "db/connection_failure.h"
#include "db/query.h"
#include "db/query_helpers.h"
#include "db/schema_installer.h"
#include "db/service_data_module.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/transaction_scope.h"
#include "shared/clock.h"
#include "shared/failure.h"
#include "support/temp_app_dir.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace bathsrv;
using namespace bathsrv::test;

namespace {

// Both the settings written for the data module and path() use this name, so the module and the
// tests' own connections open the same file.
const QString kDatabase = QStringLiteral("zy_sos.db");

// A schema'd SQLite file in a temporary application directory, the data module connected to
// it through system.ini, and the helpers on a hand-set clock.
struct Service {
    // Members are destroyed in reverse order: the helpers go first, then the data module with its
    // connection, and the directory last. Keep dir at the top, so that the database is no longer
    // in use when its directory is removed.
    TempAppDir dir;
    HeadlessErrorBox box;
    std::unique_ptr<TDMMain> dm;
    ManualClock clock;
    std::unique_ptr<QueryHelpers> db;
    // Stays false when the temporary directory could not be made, and then dm and db are null.
    // Each test therefore checks it before touching either of them.
    bool ok = false;

    // With connect false the file, its tables and the settings are still prepared, but
    // ConnectDatabase is not called. ok is then true although adoConnection() is null, so
    // connection() must not be used.
    explicit Service(bool connect = true)
    {
        if (!dir.isValid())
            return;
        dir.writeSqliteSettings(kDatabase);
        {
            // The inner block ends this connection before the data module opens its own on the
            // same file. It passes true because the file does not exist yet, where Observer passes
            // false for an existing one.
            SqliteConnection create(path(), true);
            create.open();
            installMissingTables(create, SqlDialect::Sqlite);
        }
        dm = std::make_unique<TDMMain>(dir.appDirectory(), box);
        db = std::make_unique<QueryHelpers>(*dm, clock);
        // The short circuit skips ConnectDatabase when no connection is wanted; otherwise its
        // result decides.
        ok = !connect || dm->ConnectDatabase();
    }

    QString path() const { return dir.file(kDatabase); }
    // Dereferences the module's current connection, so it is valid only after a successful
    // ConnectDatabase. Take it afresh after a reconnect rather than keeping the reference.
    SqlConnection& connection() const { return *dm->adoConnection(); }
};

// A second, independent connection on the same file: what another workstation would see.
struct Observer {
    // Being separate from the module's connection, it sees committed rows only. A count of 0 here
    // while the module's connection finds the row shows that the transaction is still open.
    SqliteConnection connection;
    explicit Observer(const QString& path) : connection(path, false) { connection.open(); }

    qint64 count(const QString& where)
    {
        // The condition is pasted in as SQL text; "1=1" counts the whole table. count(*) yields
        // exactly one row with one column, so the two at(0) calls below hold even when nothing
        // matches.
        const ResultSet r = connection.query(QStringLiteral("select count(*) from cm_zd_kdb where ") + where);
        return r.rows().at(0).at(0).asInteger();
    }
};

// A real connection that counts the commits and rollbacks reaching it.
class CountingConnection final : public SqlConnection {
public:
    // Takes over the inner connection and forwards every call to it. Only commit and rollback are
    // counted, so the tests can tell a guard that did nothing from one that reached the
    // connection.
    explicit CountingConnection(std::unique_ptr<SqlConnection> inner) : m_inner(std::move(inner)) {}
    void open() override { m_inner->open(); }
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    void execute(const QString& sql) override { m_inner->execute(sql); }
    ResultSet query(const QString& sql) override { return m_inner->query(sql); }
    bool inTransaction() const override { return m_inner->inTransaction(); }
    void beginTransaction() override { m_inner->beginTransaction(); }
    void commit() override
    {
        // Counted before forwarding, so a commit that throws is counted as well.
        ++commits;
        m_inner->commit();
    }
    void rollback() override
    {
        ++rollbacks;
        m_inner->rollback();
    }
    int commits = 0;
    int rollbacks = 0;

private:
    std::unique_ptr<SqlConnection> m_inner;
};

// The message the connection itself gives for the statement.
QString connectionMessage(SqlConnection& c, const QString& sql, bool asQuery)
{
    // Runs the statement past the helpers, so tests compare against the text the connection really
    // gives instead of a copied SQLite message. The statement does take effect if it succeeds, so
    // pass only ones meant to fail.
    try {
        if (asQuery)
            (void)c.query(sql);
        else
            c.execute(sql);
    } catch (const Failure& failure) {
        return failure.message();
    }
    // A marker for unexpected success. Callers compare against it first, otherwise a statement
    // that works would supply a meaningless expected text.
    return QStringLiteral("<no failure>");
}

}  // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. Tests that need a database build their own Service, so each run starts from
// empty tables and no order between tests matters. Failures are checked in two ways:
// QVERIFY_THROWS_EXCEPTION where the type is enough, try and catch where message and kind count.
class TestQueryHelpers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openQueryReplacesAnOpenResult()
    {
        Service s;
        QVERIFY(s.ok);
        s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('K001',0)"));
        s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('K002',1)"));

        Query q;
        // Two leftover lines that OpenQuery has to drop. Had it appended, the list compared below
        // would hold three entries instead of one.
        q.sql << QStringLiteral("select 1") << QStringLiteral("from a leftover line");
        s.db->OpenQuery(QStringLiteral("select kd_code from cm_zd_kdb order by kd_code"), q);
        QVERIFY(q.isOpen());
        QCOMPARE(q.recordCount(), 2);
        QCOMPARE(q.field(u"kd_code").asText(), QStringLiteral("K001"));
        QCOMPARE(q.sql, QStringList{QStringLiteral("select kd_code from cm_zd_kdb order by kd_code")});
        // The query was never given a connection here; OpenQuery binds it to the module's current
        // one.
        QCOMPARE(q.connection, s.dm->adoConnection());
        // Moves to K002, the second of two rows. The next result has a single row, so a position
        // carried over would lie past its end.
        q.next();  // the caller stops half-way through

        const QString second = QStringLiteral("select kd_status as st from cm_zd_kdb where kd_code='K002'");
        s.db->OpenQuery(second, q);
        QVERIFY(q.isOpen());
        QCOMPARE(q.recordCount(), 1);
        // The alias shows that the columns come from the new result and kd_code is gone.
        QCOMPARE(q.result().columns, QStringList{QStringLiteral("st")});
        QCOMPARE(q.field(u"st").asInteger(), qint64(1));  // positioned on the first row again
        QCOMPARE(q.sql, QStringList{second});
    }

    void openQueryOnTheStandingQuery()
    {
        // The billing engine shares ado_Fee between its callers in turn.
        Service s;
        QVERIFY(s.ok);
        // Opens two rows first, so the empty result below has something to replace.
        s.db->OpenQuery(QStringLiteral("select 1 as a union all select 2"), s.dm->ado_Fee);
        QCOMPARE(s.dm->ado_Fee.recordCount(), 2);
        // No row matches, yet the query is open and knows its column b. An empty result differs
        // from a statement without a result set, which leaves the query closed and raises a
        // failure.
        s.db->OpenQuery(QStringLiteral("select 'x' as b where 1=0"), s.dm->ado_Fee);
        QVERIFY(s.dm->ado_Fee.isOpen());
        QVERIFY(s.dm->ado_Fee.isEmpty());
        QVERIFY(s.dm->ado_Fee.eof());
        QCOMPARE(s.dm->ado_Fee.result().columns, QStringList{QStringLiteral("b")});
    }

    void openQueryClearsTheFilterText()
    {
        Service s;
        QVERIFY(s.ok);
        Query q;
        // A filter left by an earlier caller would otherwise hide rows of the next statement,
        // which may not even have that column.
        q.filter = QStringLiteral("kd_status=1");
        q.filtered = true;
        s.db->OpenQuery(QStringLiteral("select kd_code from cm_zd_kdb"), q);
        QVERIFY(q.filter.isEmpty());
        QVERIFY(q.filtered);  // the switch itself is left as it was

        q.filter = QStringLiteral("kd_code='K1'");
        QString error;
        // The filter is cleared on the failing path too, so clearing does not depend on the
        // statement succeeding.
        QVERIFY_THROWS_EXCEPTION(Failure, s.db->OpenQuery(QStringLiteral("select nosuch from cm_zd_kdb"), q, error));
        QVERIFY(q.filter.isEmpty());
    }

    void openQueryErrorText_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("no such column") << QStringLiteral("select nosuch from cm_zd_kdb");
        QTest::newRow("no such table") << QStringLiteral("select * from cm_zd_nosuch");
        QTest::newRow("syntax error") << QStringLiteral("selec kd_code from cm_zd_kdb");
        // The first select is valid by itself. The row shows that the batch is followed to its end
        // and a late failure is not hidden by an earlier result.
        QTest::newRow("second statement of a batch fails")
            << QStringLiteral("select kd_code from cm_zd_kdb  select nosuch from cm_zd_kdb");
    }
    void openQueryErrorText()
    {
        QFETCH(QString, sql);
        Service s;
        QVERIFY(s.ok);
        // Fetched on the same connection before the helper runs, so both messages come from the
        // same schema and the same statement.
        const QString expected = connectionMessage(s.connection(), sql, true);
        QVERIFY(expected != QStringLiteral("<no failure>"));

        Query q;
        // A stale text shows that a successful call empties the parameter rather than leaving it
        // alone.
        QString error = QStringLiteral("stale text");
        // Leaves the query open on purpose: the failing call that follows must close it, not keep
        // the old row readable.
        s.db->OpenQuery(QStringLiteral("select 1 as one"), q, error);
        QVERIFY(error.isEmpty());
        QVERIFY(q.isOpen());

        error = QStringLiteral("stale text");
        try {
            s.db->OpenQuery(sql, q, error);
            QFAIL("the statement did not fail");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), expected);
            QCOMPARE(failure.kind(), FailureKind::General);
        }
        // The failure is reported twice, by the exception and by the out parameter, and both carry
        // the connection's text unchanged.
        QCOMPARE(error, expected);
        QVERIFY(!q.isOpen());
        // A closed query answers 0 here instead of raising a failure.
        QCOMPARE(q.recordCount(), 0);

        // The query object is still usable afterwards.
        s.db->OpenQuery(QStringLiteral("select 2 as two"), q, error);
        QVERIFY(error.isEmpty());
        QCOMPARE(q.field(u"two").asInteger(), qint64(2));
    }

    void openQueryOnAnInsertThenSelectBatch()
    {
        Service s;
        QVERIFY(s.ok);
        // Takes LSID 1, so the insert under test gets 2. An id of 2 cannot be mistaken for a row
        // count of 1.
        s.db->ExecuteSql(QStringLiteral("insert into cm_zd_jfb (kd_code) values ('K000')"));
        Query q;
        // The insert yields no rows, so the query opens on the select at the end of the batch.
        // SCOPE_IDENTITY() is SQL Server syntax, and the test needs it to work on the SQLite
        // connection as well.
        s.db->OpenQuery(QStringLiteral("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime)  "
                                       "values ('K001','包房计费','B01','2026-12-13 14:00:00','2026-12-13 14:00:00')  "
                                       "select SCOPE_IDENTITY() as id"),
                        q);
        QVERIFY(q.isOpen());
        QCOMPARE(q.recordCount(), 1);
        const qint64 id = q.field(u"id").asInteger();
        QCOMPARE(id, qint64(2));

        Query check;
        // Reading the row back by that id ties the returned number to the row just inserted,
        // Chinese text included.
        s.db->OpenQuery(QStringLiteral("select kd_code, jf_faname from cm_zd_jfb where LSID=") + QString::number(id),
                        check);
        QCOMPARE(check.recordCount(), 1);
        QCOMPARE(check.field(u"kd_code").asText(), QStringLiteral("K001"));
        QCOMPARE(check.field(u"jf_faname").asText(), QStringLiteral("包房计费"));
    }

    void openQueryWithoutAResultSet_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("update") << QStringLiteral("update cm_zd_kdb set kd_status=1");
        QTest::newRow("insert") << QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('K9',0)");
        // A batch is judged as a whole: with no select in it there is nothing to open. Both
        // conditions match no row, so an affected-row count cannot play a part.
        QTest::newRow("delete then update")
            << QStringLiteral("delete from cm_zd_mxb where 1=0  update cm_zd_kdb set kd_status=0 where 1=0");
    }
    void openQueryWithoutAResultSet()
    {
        QFETCH(QString, sql);
        Service s;
        QVERIFY(s.ok);
        Query q;
        // An open result from before must not survive the failure; the last check of the test
        // relies on it.
        s.db->OpenQuery(QStringLiteral("select 1 as one"), q);
        QString error;
        try {
            s.db->OpenQuery(sql, q, error);
            QFAIL("opening a statement without rows succeeded");
        } catch (const Failure& failure) {
            // The text is fixed and not taken from the connection, since the database itself finds
            // no error in these statements.
            QCOMPARE(failure.message(), QStringLiteral("CommandText does not return a result set"));
            QCOMPARE(failure.kind(), FailureKind::General);
        }
        QCOMPARE(error, QStringLiteral("CommandText does not return a result set"));
        QVERIFY(!q.isOpen());
    }

    void executeSqlRunsSelectsAndBatches()
    {
        Service s;
        QVERIFY(s.ok);
        QString error = QStringLiteral("stale text");
        // ExecuteSql accepts a select and returns nothing from it; the empty error text is the
        // only sign of success.
        s.db->ExecuteSql(QStringLiteral("select * from cm_zd_kdb"), error);
        QVERIFY(error.isEmpty());

        // One text, several statements: sent as one batch, every statement runs.
        s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('K1',0)  "
                                        "insert into cm_zd_kdb (kd_code,kd_status) values ('K2',0)  "
                                        "update cm_zd_kdb set kd_status=1 where kd_code='K2'"),
                         error);
        QVERIFY(error.isEmpty());
        QVERIFY(!s.connection().inTransaction());
        // Counting over a second connection proves that the batch was committed, not just visible
        // to the connection that ran it.
        Observer other(s.path());
        // K1 keeps status 0 and the update moves K2 to 1, so each count is 1. Had the batch
        // stopped after its first statement, the second count would be 0.
        QCOMPARE(other.count(QStringLiteral("kd_status=0")), qint64(1));
        QCOMPARE(other.count(QStringLiteral("kd_status=1")), qint64(1));

        // A select that reads rows in the middle of a batch does not stop it.
        s.db->ExecuteSql(QStringLiteral("select * from cm_zd_kdb  delete from cm_zd_kdb where kd_code='K1'"));
        // K1 is deleted and K2 remains, which leaves one row in the table.
        QCOMPARE(other.count(QStringLiteral("1=1")), qint64(1));
    }

    void executeSqlFailure_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("no such table") << QStringLiteral("insert into cm_zd_nosuch values (1)");
        QTest::newRow("no such column") << QStringLiteral("update cm_zd_kdb set nosuch=1");
        QTest::newRow("syntax error") << QStringLiteral("updat cm_zd_kdb set kd_status=1");
        // Unlike the other rows, this statement is well formed and fails only against the data. It
        // depends on the DUP row the test inserts beforehand and on kd_code being unique.
        QTest::newRow("duplicate key") << QStringLiteral("insert into cm_zd_kdb (kd_code) values ('DUP')");
    }
    void executeSqlFailure()
    {
        QFETCH(QString, sql);
        Service s;
        QVERIFY(s.ok);
        s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('DUP')"));
        // The failing statement runs here once and again through the helper. It changes nothing
        // the first time, so the second run gives the same message.
        const QString expected = connectionMessage(s.connection(), sql, false);
        QVERIFY(expected != QStringLiteral("<no failure>"));

        QString error = QStringLiteral("stale text");
        try {
            s.db->ExecuteSql(sql, error);
            QFAIL("the statement did not fail");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), expected);
            QCOMPARE(failure.kind(), FailureKind::General);
        }
        QCOMPARE(error, expected);
        QVERIFY(!s.connection().inTransaction());

        // Nothing is left half-open: the next statement commits on its own.
        s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('NEXT')"), error);
        QVERIFY(error.isEmpty());
        QCOMPARE(Observer(s.path()).count(QStringLiteral("kd_code='NEXT'")), qint64(1));
    }

    void rowsExist()
    {
        Service s;
        QVERIFY(s.ok);
        // A select without rows is a plain false, while a select that cannot run raises a failure;
        // the end of this test keeps the two apart.
        QVERIFY(!s.db->RowsExist(QStringLiteral("select * from cm_zd_kdb")));
        s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('K001',0)"));
        QVERIFY(s.db->RowsExist(QStringLiteral("select * from cm_zd_kdb")));
        QVERIFY(s.db->RowsExist(QStringLiteral("select kd_code from cm_zd_kdb where kd_code='K001'")));
        QVERIFY(!s.db->RowsExist(QStringLiteral("select kd_code from cm_zd_kdb where kd_code='K002'")));
        // A count always yields one row, even of 0.
        QVERIFY(s.db->RowsExist(QStringLiteral("select count(*) from cm_zd_kdb where 1=0")));

        const QString bad = QStringLiteral("select nosuch from cm_zd_kdb");
        const QString expected = connectionMessage(s.connection(), bad, true);
        try {
            // Returning false here would make a broken statement look like a missing row, so the
            // failure has to reach the caller.
            const bool found = s.db->RowsExist(bad);
            QFAIL(qPrintable(QStringLiteral("a failing SELECT gave %1").arg(found)));
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), expected);
        }
        // Without a result set there is no answer to give, so this raises a failure too.
        QVERIFY_THROWS_EXCEPTION(Failure, s.db->RowsExist(QStringLiteral("update cm_zd_kdb set kd_status=1")));
    }

    void newGuidText()
    {
        Service s;
        QVERIFY(s.ok);
        // Upper-case hexadecimal in braces is part of the contract, because the text is stored and
        // later compared as plain text.
        static const QRegularExpression form(
            QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
        QString first = QStringLiteral("an old identifier that must go");
        s.db->NewGuidText(first);
        // 32 digits, 4 hyphens and 2 braces make 38 characters, so the old text was replaced and
        // not added to.
        QCOMPARE(first.size(), 38);
        QVERIFY2(form.match(first).hasMatch(), qPrintable(first));

        QString second = first;
        s.db->NewGuidText(second);
        QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
        QVERIFY(second != first);

        // It goes into a statement as a quoted text, as charge posting writes zd_dpk.
        s.db->ExecuteSql(QStringLiteral("insert into cm_zd_mxb (kd_code,zd_dpk) values ('K1','") + second
                         + QStringLiteral("')"));
        // The lookup matches the stored text exactly, braces and hyphens included.
        QVERIFY(s.db->RowsExist(QStringLiteral("select * from cm_zd_mxb where zd_dpk='") + second + QStringLiteral("'")));
    }

    void callerScopeSpansStatements()
    {
        Service s;
        QVERIFY(s.ok);
        Observer other(s.path());
        {
            // A TransactionScope marks the transaction as owned by the caller. ExecuteSql then
            // neither commits nor rolls back, which is what lets several calls form one unit.
            TransactionScope scope(s.connection());
            s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('T1',0)"));
            // ExecuteSql's own guard must not commit the caller's transaction.
            QVERIFY(s.connection().inTransaction());
            // Not committed yet, so the other connection counts 0, while RowsExist below finds the
            // row on the connection that inserted it.
            QCOMPARE(other.count(QStringLiteral("kd_code='T1'")), qint64(0));
            QVERIFY(s.db->RowsExist(QStringLiteral("select * from cm_zd_kdb where kd_code='T1'")));

            s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('T2',0)"));
            QVERIFY(s.connection().inTransaction());
            QCOMPARE(other.count(QStringLiteral("kd_code in ('T1','T2')")), qint64(0));

            scope.commit();
            // commit() ends the transaction at once, not at the closing brace, and the destructor
            // then has nothing to roll back.
            QVERIFY(!s.connection().inTransaction());
        }
        QCOMPARE(other.count(QStringLiteral("kd_code in ('T1','T2')")), qint64(2));
    }

    void callerScopeRolledBackOnDestruction()
    {
        Service s;
        QVERIFY(s.ok);
        {
            // Left without a commit() on purpose; the destructor rolls both statements back.
            TransactionScope scope(s.connection());
            s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('T1',0)"));
            s.db->ExecuteSql(QStringLiteral("update cm_zd_kdb set kd_status=1 where kd_code='T1'"));
            // Proves that the insert and the update took effect inside the scope, so the empty
            // table afterwards comes from the rollback.
            QVERIFY(s.db->RowsExist(QStringLiteral("select * from cm_zd_kdb where kd_status=1")));
        }
        QVERIFY(!s.connection().inTransaction());
        QVERIFY(!s.db->RowsExist(QStringLiteral("select * from cm_zd_kdb")));
        QCOMPARE(Observer(s.path()).count(QStringLiteral("1=1")), qint64(0));
    }

    void callerScopeSurvivesAFailingStatement()
    {
        // A statement that fails inside a caller's scope leaves the rollback to the caller, who
        // may still commit what went before.
        Service s;
        QVERIFY(s.ok);
        {
            TransactionScope scope(s.connection());
            s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('T1',0)"));
            QString error;
            QVERIFY_THROWS_EXCEPTION(Failure, s.db->ExecuteSql(QStringLiteral("insert into nosuch values (1)"), error));
            QVERIFY(!error.isEmpty());
            // The transaction is still open after the failure, so the commit below keeps T1.
            QVERIFY(s.connection().inTransaction());
            scope.commit();
        }
        QCOMPARE(Observer(s.path()).count(QStringLiteral("kd_code='T1'")), qint64(1));
    }

    // The counterpart of the scope tests: a transaction begun directly on the connection has no
    // owner, so the first ExecuteSql inside it ends it either way. Code that needs several
    // statements in one transaction must hold a TransactionScope.
    void unownedTransactionIsSettledByExecuteSql()
    {
        Service s;
        QVERIFY(s.ok);
        Observer other(s.path());

        // Success: the statement's guard commits it.
        s.connection().beginTransaction();
        // Sent straight to the connection, which leaves the transaction open. A1 is committed only
        // by the ExecuteSql that follows.
        s.connection().execute(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('A1',0)"));
        s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('A2',0)"));
        QVERIFY(!s.connection().inTransaction());
        QCOMPARE(other.count(QStringLiteral("kd_code in ('A1','A2')")), qint64(2));

        // Failure: the guard rolls it back, also what ran before in the same transaction.
        s.connection().beginTransaction();
        s.connection().execute(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('B1',0)"));
        QString error;
        QVERIFY_THROWS_EXCEPTION(Failure, s.db->ExecuteSql(QStringLiteral("insert into nosuch values (1)"), error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!s.connection().inTransaction());
        // B1 itself was inserted without error and is lost with the transaction, because the later
        // statement failed.
        QVERIFY(!s.db->RowsExist(QStringLiteral("select * from cm_zd_kdb where kd_code='B1'")));
        QCOMPARE(other.count(QStringLiteral("kd_code='B1'")), qint64(0));
    }

    void commitAndRollbackGuards()
    {
        Service s;
        QVERIFY(s.ok);
        // No transaction: both are no-ops.
        s.db->CommitIfInTransaction();
        s.db->RollbackIfInTransaction();
        QVERIFY(!s.connection().inTransaction());

        // Unlike ExecuteSql, direct calls on the connection have no guard, so the transaction is
        // still open when the helper is called.
        s.connection().beginTransaction();
        s.connection().execute(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('C1')"));
        s.db->CommitIfInTransaction();
        QVERIFY(!s.connection().inTransaction());

        s.connection().beginTransaction();
        s.connection().execute(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('R1')"));
        s.db->RollbackIfInTransaction();
        QVERIFY(!s.connection().inTransaction());

        Observer other(s.path());
        // Seen from outside, the committed C1 is there and the rolled back R1 is not.
        QCOMPARE(other.count(QStringLiteral("kd_code='C1'")), qint64(1));
        QCOMPARE(other.count(QStringLiteral("kd_code='R1'")), qint64(0));
    }

    void guardsReachTheConnectionOnlyInATransaction()
    {
        // Not connected, because the test builds its own data module with a counting factory. The
        // Service supplies only the prepared file, the settings, the error box and the clock.
        Service s(false);
        QVERIFY(s.ok);
        // A plain observer pointer set by the factory when ConnectDatabase runs. The data module
        // owns the connection, so the pointer is good only while the module keeps it.
        CountingConnection* counter = nullptr;
        // The factory captures this by reference, so it has to be declared before dm and outlive
        // it.
        const AppDirectory appDir = s.dir.appDirectory();
        TDMMain dm(appDir, s.box, [&](const ConnectionSettings& settings) {
            auto c = std::make_unique<CountingConnection>(createConnection(settings, appDir, OpenMode::Existing));
            counter = c.get();
            return c;
        });
        QVERIFY(dm.ConnectDatabase());
        QueryHelpers db(dm, s.clock);

        db.ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('K1')"));
        QVERIFY_THROWS_EXCEPTION(Failure, db.ExecuteSql(QStringLiteral("insert into nosuch values (1)")));
        // Outside a transaction SQLite commits each statement by itself, so the guards have
        // nothing to do, neither after the success nor after the failure.
        QCOMPARE(counter->commits, 0);
        QCOMPARE(counter->rollbacks, 0);

        {
            // The caller's scope: the guards stay away from it, its own commit is the one.
            TransactionScope scope(*counter);
            db.ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('K2')"));
            QVERIFY_THROWS_EXCEPTION(Failure, db.ExecuteSql(QStringLiteral("insert into nosuch values (1)")));
            QCOMPARE(counter->commits, 0);
            QCOMPARE(counter->rollbacks, 0);
            scope.commit();
        }
        // The single commit is the scope's own; the two ExecuteSql calls inside it added none.
        QCOMPARE(counter->commits, 1);
        QCOMPARE(counter->rollbacks, 0);

        // Begun without a scope, so this time the guard acts: K3 brings commits from 1 to 2, and
        // the failing insert further down brings rollbacks from 0 to 1.
        counter->beginTransaction();
        db.ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('K3')"));
        QCOMPARE(counter->commits, 2);
        counter->beginTransaction();
        QVERIFY_THROWS_EXCEPTION(Failure, db.ExecuteSql(QStringLiteral("insert into nosuch values (1)")));
        QCOMPARE(counter->rollbacks, 1);
        // K1 stood alone, K2 came with the scope and K3 with the guard, which makes three rows.
        // The failing inserts left none.
        QCOMPARE(Observer(s.path()).count(QStringLiteral("1=1")), qint64(3));
    }

    void withoutConnection_data()
    {
        // Six helpers in two states give twelve rows. The helper travels by name, and the test
        // picks the call from that text.
        QTest::addColumn<QString>("helper");
        QTest::addColumn<bool>("connectedBefore");  // connected, then the connection closed
        for (const char* helper :
             {"OpenQuery", "ExecuteSql", "RowsExist", "NewGuidText", "CommitIfInTransaction", "RollbackIfInTransaction"}) {
            QTest::addRow("%s, never connected", helper) << QString::fromLatin1(helper) << false;
            QTest::addRow("%s, connection closed", helper) << QString::fromLatin1(helper) << true;
        }
    }
    void withoutConnection()
    {
        QFETCH(QString, helper);
        QFETCH(bool, connectedBefore);
        // The flag doubles as the connect argument. False leaves the connection pointer null; true
        // gives a connection object that is then closed. The helpers must treat both states alike.
        Service s(connectedBefore);
        QVERIFY(s.ok);
        if (connectedBefore)
            s.connection().close();
        else
            QVERIFY(!s.dm->adoConnection());

        Query q;
        q.sql << QStringLiteral("old");
        QString error = QStringLiteral("stale text");
        // NewGuidText has to fail before it writes, so this text must come back untouched.
        QString out = QStringLiteral("unchanged");
        try {
            if (helper == QLatin1String("OpenQuery"))
                s.db->OpenQuery(QStringLiteral("select 1"), q, error);
            else if (helper == QLatin1String("ExecuteSql"))
                s.db->ExecuteSql(QStringLiteral("delete from cm_zd_kdb"), error);
            else if (helper == QLatin1String("RowsExist"))
                (void)s.db->RowsExist(QStringLiteral("select 1"));
            else if (helper == QLatin1String("NewGuidText"))
                s.db->NewGuidText(out);
            else if (helper == QLatin1String("CommitIfInTransaction"))
                s.db->CommitIfInTransaction();
            else
                s.db->RollbackIfInTransaction();
            QFAIL("no failure without a connection");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("连接已断开!"));
            // A kind of its own sets a lost connection apart from a failing statement, which gives
            // General. The text must also be one that IsConnectionFailureText recognises.
            QCOMPARE(failure.kind(), FailureKind::ConnectionLost);
            QVERIFY(IsConnectionFailureText(failure.message()));
        }
        QCOMPARE(out, QStringLiteral("unchanged"));
        QVERIFY(!q.isOpen());
        // Only these two calls were given the error parameter, so for the others it still holds
        // the stale text.
        if (helper == QLatin1String("OpenQuery") || helper == QLatin1String("ExecuteSql"))
            QCOMPARE(error, QStringLiteral("连接已断开!"));
    }

    void reconnectIsPickedUpAtTheNextCall()
    {
        // The helpers look the connection up at every call; a new connection to another file
        // is the one the next statement runs on.
        Service s;
        QVERIFY(s.ok);
        s.db->ExecuteSql(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('FIRST')"));
        {
            // The second file needs the same tables, and its OTHER row tells it apart from the
            // first. The block ends this connection before the module switches over.
            SqliteConnection create(s.dir.file(QStringLiteral("other.db")), true);
            create.open();
            installMissingTables(create, SqlDialect::Sqlite);
            create.execute(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('OTHER')"));
        }
        s.dir.writeSqliteSettings(QStringLiteral("other.db"));
        // The module reads the rewritten settings and replaces its connection, while the same
        // QueryHelpers object stays in use.
        QVERIFY(s.dm->ConnectDatabase());
        QVERIFY(s.db->RowsExist(QStringLiteral("select * from cm_zd_kdb where kd_code='OTHER'")));
        // FIRST exists only in the old file, so finding it would mean that the helpers still ran
        // on the old connection.
        QVERIFY(!s.db->RowsExist(QStringLiteral("select * from cm_zd_kdb where kd_code='FIRST'")));
    }

    void currentDateTimeIsTheInjectedClock()
    {
        Service s(false);
        QVERIFY(s.ok);
        const DayTime t = *DayTime::parse(u"2026-12-13 14:00:30.250");
        s.clock.set(t);
        QCOMPARE(s.db->CurrentDateTime(), t);  // no connection needed
        // 14:00:30.250 plus 40 seconds is 14:01:10.250. The SQL text shows whole seconds,
        // 14:01:10, so the last check compares milliseconds to cover the fraction.
        s.clock.advanceMs(40'000);
        QCOMPARE(s.db->CurrentDateTime().toSqlText(), QStringLiteral("2026-12-13 14:01:10"));
        QCOMPARE(s.db->CurrentDateTime().milliseconds() - t.milliseconds(), qint64(40'000));
    }

    void systemClockIsTheLocalClock()
    {
        // The reading is bracketed by two local times, with equality allowed because all three can
        // fall within one millisecond. A UTC reading would fall outside wherever local time
        // differs from it.
        const QDateTime before = QDateTime::currentDateTime();
        const DayTime now = SystemClock().now();
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(DayTime::fromDateTime(before) <= now);
        QVERIFY(now <= DayTime::fromDateTime(after));
    }
};

// Runs the tests on a QCoreApplication without a GUI. The moc include has to stay after the class,
// because Q_OBJECT is used in a source file here and the generated code needs the full class
// definition.
QTEST_GUILESS_MAIN(TestQueryHelpers)
#include "tst_query_helpers.moc"
