/*
 * Checks the SQLite connection against real database files, each test in a temporary folder that
 * goes away with it. Statements in the SQL Server dialect of the billing engine go in through
 * execute() and query(), and the tests look at the values, column names and rows that come back,
 * or at the kind and text of the Failure thrown. Where SQLite itself is the measure, the helpers
 * open a second, raw sqlite3 connection on the same file, which bypasses the class under test. The
 * later tests cover what a running service meets: locks, open readers, interrupted statements and
 * a file renamed away.
 */
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/failure.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

using namespace bathsrv;

// Qt Test keeps column values in QVariant, so both enums must be known to Qt's meta-type system
// before addColumn and QFETCH use them. The macro has to stand outside any namespace, hence the
// full names.
Q_DECLARE_METATYPE(bathsrv::SqlValue::Type)
Q_DECLARE_METATYPE(bathsrv::FailureKind)

namespace {

// Returns an open connection to a new file with the schema installed. The folder has to outlive
// the connection, because QTemporaryDir deletes its files when destroyed; callers declare dir
// first, so that the connection is destroyed before it.
std::unique_ptr<SqliteConnection> openSchemaDb(const QTemporaryDir& dir)
{
    auto db = std::make_unique<SqliteConnection>(dir.filePath(QStringLiteral("zy_sos.db")), true);
    db->open();
    installMissingTables(*db, SqlDialect::Sqlite);
    return db;
}

SqlValue scalar(SqlConnection& db, const QString& sql)
{
    const ResultSet r = db.query(sql);
    // No row at all is an error here and throws, while an SQL null is an ordinary result and comes
    // back as a null SqlValue. Further rows and columns are ignored.
    if (r.rows().empty() || r.rows().front().empty())
        throw Failure(QStringLiteral("no value from: ") + sql);
    return r.rows().front().front();
}

// What SQLite itself says about the statement, through a connection of its own.
QString sqliteOwnError(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so the file must exist already. The raw connection sees
    // the SQL exactly as written, with none of the handling that SqliteConnection adds.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // The result code is not needed, since sqlite3_errmsg reports on the latest call. The
    // statement really runs, so it should be one that fails; after a success the message would be
    // "not an error".
    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    // The message belongs to the connection, so it is copied into a QString before the close.
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return message;
}

// A pragma's answer as SQLite gives it to a connection of its own.
QString sqliteOwnPragma(const QString& path, const QString& pragma)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* stmt = nullptr;
    QString answer;
    if (sqlite3_prepare_v2(db, ("pragma " + pragma).toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    // The column text belongs to the statement and was copied before this. sqlite3_finalize
    // accepts the null left by a failed prepare, in which case the answer stays empty.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return answer;
}

// Runs on the caller's handle, and so inside whatever transaction is open there, which is what the
// reader test needs. A failure gives -1 and cannot be taken for a count of zero.
int sqliteOwnCount(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int(stmt, 0);
    // A statement left unfinalized would keep its read open and make sqlite3_close fail.
    sqlite3_finalize(stmt);
    return count;
}

// The page query of the billing pass, joined from the engine's pieces.
QString pageQuery(int offset)
{
    // Paging without an offset clause: skip the first offset open segments by LSID, then take up
    // to offset + 5 of the rest. The limit grows with the offset, so later pages can hold more
    // than five rows.
    return QStringLiteral("select top ") + QString::number(offset + 5) + QStringLiteral(" kd_code ")
        + QStringLiteral(" from cm_zd_jfb ") + QStringLiteral(" where isnull(jf_zt,0)=0 ")
        + QStringLiteral("   and LSID not in (select top ") + QString::number(offset)
        + QStringLiteral(" LSID from cm_zd_jfb cm_zd_jfb where jf_zt=0) ");
}

QString segmentInsert(const QString& bill, const QString& start)
{
    // Two statements in one batch with no semicolon between them, as SQL Server allows; the
    // connection has to find the boundary and turn SCOPE_IDENTITY() into the new row's id. The
    // start is stored twice, as jf_ksjztime and as jf_zhjztime. The texts are pasted in unescaped
    // and must hold no quote.
    return QStringLiteral("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime)  values ('")
        + bill + QStringLiteral("','包房计费','B01','") + start + QStringLiteral("','") + start
        + QStringLiteral("') ") + QStringLiteral(" select SCOPE_IDENTITY() as id");
}

}  // namespace

// A slot ending in _data fills the rows for the slot of the same name, which runs once for each of
// them. No state is kept in the class.
class TestSqliteConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");  // written first unless empty
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("code");
        QTest::newRow("missing file") << QStringLiteral("missing.db") << QByteArray() << false << SQLITE_CANTOPEN;
        // SQLite creates a missing file but not missing folders, so this fails even with create
        // set.
        QTest::newRow("missing folder, create") << QStringLiteral("no/such/folder.db") << QByteArray() << true
                                                << SQLITE_CANTOPEN;
        // sqlite3_open alone does not notice this, since SQLite reads the header at the first
        // access; open() therefore has to touch the file. The text is 2200 bytes, well over the
        // 100-byte header of a database.
        QTest::newRow("not a database") << QStringLiteral("text.db")
                                        << QByteArray("this is no database file, but long enough to look at it")
                                                   .repeated(40)
                                        << false << SQLITE_NOTADB;
    }
    void openFailures()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QFETCH(int, code);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!content.isEmpty()) {
            // The file object ends with this block, which flushes and closes it before the
            // connection opens the same path.
            QFile f(dir.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        SqliteConnection db(dir.filePath(file), create);
        try {
            db.open();
            // QFAIL returns from the test function, so the checks after the try block are reached
            // only through a Failure.
            QFAIL("open succeeded");
        } catch (const Failure& f) {
            // The text is SQLite's standard one for the result code, and each of these failures
            // counts as a lost connection.
            QCOMPARE(f.message(), QString::fromUtf8(sqlite3_errstr(code)));
            QVERIFY(f.isConnectionLost());
        }
        // A failed open leaves the connection closed, and it creates no file: afterwards one
        // exists only if the test wrote it.
        QVERIFY(!db.isOpen());
        QCOMPARE(QFile::exists(dir.filePath(file)), !content.isEmpty());
    }

    void createsAndReopens()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.db"));
        {
            // No close() here: the destructor at the end of the block has to release the file with
            // the inserted row in it.
            SqliteConnection db(path, true);
            db.open();
            db.open();  // no effect when open
            QVERIFY(db.isOpen());
            QCOMPARE(db.filePath(), path);
            QVERIFY(db.handle());
            db.execute(QStringLiteral("create table t (a integer)"));
            db.execute(QStringLiteral("insert into t values (7)"));
        }
        QVERIFY(QFile::exists(path));
        // With create off this succeeds only because the first connection left the file behind.
        SqliteConnection again(path, false);
        again.open();
        QCOMPARE(scalar(again, QStringLiteral("select a from t")).asInteger(), 7);
        again.close();
        // Closing twice is allowed, as is opening twice above.
        again.close();
        QVERIFY(!again.isOpen());
    }

    void closedConnection()
    {
        QTemporaryDir dir;
        SqliteConnection db(dir.filePath(QStringLiteral("c.db")), true);
        // Asking for the transaction state of a connection that was never opened gives false and
        // does not throw.
        QVERIFY(!db.inTransaction());
        // Each of the four calls must fail as a lost connection, the same kind that a failed
        // open() gives, and not as an error of the statement.
        for (int i = 0; i < 4; ++i) {
            try {
                switch (i) {
                case 0: db.execute(QStringLiteral("select 1")); break;
                case 1: db.query(QStringLiteral("select 1")); break;
                case 2: db.beginTransaction(); break;
                default: db.commit(); break;
                }
                QFAIL("a closed connection ran a statement");
            } catch (const Failure& f) {
                QVERIFY(f.isConnectionLost());
            }
        }
    }

    void values_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<SqlValue::Type>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << QStringLiteral("select 42") << SqlValue::Type::Integer << QStringLiteral("42");
        // This is 2^53 + 1, the first whole number a double cannot hold; a detour through floating
        // point would change its last digit.
        QTest::newRow("large integer") << QStringLiteral("select 9007199254740993") << SqlValue::Type::Integer
                                       << QStringLiteral("9007199254740993");
        QTest::newRow("float") << QStringLiteral("select 1.5") << SqlValue::Type::Float << QStringLiteral("1.5");
        QTest::newRow("text") << QStringLiteral("select 'abc'") << SqlValue::Type::Text << QStringLiteral("abc");
        QTest::newRow("Chinese text") << QStringLiteral("select '自动计费'") << SqlValue::Type::Text
                                      << QStringLiteral("自动计费");
        // Empty text and null both give an empty string, so the type is what tells them apart.
        QTest::newRow("empty text") << QStringLiteral("select ''") << SqlValue::Type::Text << QString();
        QTest::newRow("null") << QStringLiteral("select null") << SqlValue::Type::Null << QString();
        // SQLite has no isnull function with two arguments; the connection has to provide it for
        // the SQL Server statements.
        QTest::newRow("isnull of null") << QStringLiteral("select isnull(null,0)") << SqlValue::Type::Integer
                                        << QStringLiteral("0");
        // Blobs come back as text, their bytes read as UTF-8: 41 42 43 are the codes of A, B and
        // C.
        QTest::newRow("blob") << QStringLiteral("select x'414243'") << SqlValue::Type::Text << QStringLiteral("ABC");
        QTest::newRow("empty blob") << QStringLiteral("select zeroblob(0)") << SqlValue::Type::Text << QString();
        // The length is given because the second byte is zero and would otherwise end the string.
        // Letting Qt decode the expected value leaves the treatment of the invalid bytes to Qt as
        // well.
        QTest::newRow("broken UTF-8 blob") << QStringLiteral("select x'ff00fe'") << SqlValue::Type::Text
                                           << QString::fromUtf8("\xff\x00\xfe", 3);
    }
    void values()
    {
        QFETCH(QString, sql);
        QFETCH(SqlValue::Type, type);
        QFETCH(QString, text);
        QTemporaryDir dir;
        SqliteConnection db(dir.filePath(QStringLiteral("v.db")), true);
        db.open();
        const SqlValue v = scalar(db, sql);
        QCOMPARE(v.type(), type);
        QCOMPARE(v.asText(), text);
    }

    void columnNamesAndBatches()
    {
        QTemporaryDir dir;
        SqliteConnection db(dir.filePath(QStringLiteral("b.db")), true);
        db.open();
        db.execute(QStringLiteral("create table t (a integer, b text)"));

        ResultSet r = db.query(QStringLiteral("select a as Id, b, a+1 from t"));
        // An alias keeps its spelling and an expression without one is named by its own text. The
        // names are there even when no row is.
        QCOMPARE(r.columns, (QStringList{QStringLiteral("Id"), QStringLiteral("b"), QStringLiteral("a+1")}));
        QVERIFY(r.rows().empty());

        // Row counts before the first row set are skipped; the rest of the batch still runs.
        r = db.query(QStringLiteral("insert into t values (1,'x'); select a, b from t; insert into t values (2,'y')"));
        QCOMPARE(r.rows().size(), size_t(1));
        QCOMPARE(r.rows()[0][1].asText(), QStringLiteral("x"));
        // The second insert stands after the select, so it is missing from that result but has run
        // by now.
        QCOMPARE(scalar(db, QStringLiteral("select count(*) from t")).asInteger(), 2);

        db.execute(QStringLiteral("select * from t"));  // rows are discarded
        // A batch with no statement in it is fine for execute(); query() refuses an empty one, as
        // the next test shows.
        db.execute(QStringLiteral("  -- nothing but a comment\n"));
    }

    void noResultSet_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("insert") << QStringLiteral("insert into t values (1)");
        QTest::newRow("update") << QStringLiteral("update t set a=2");
        // Both statements are in SQL Server form, a delete without "from" and no separator. They
        // have to run as two, and neither gives a row set.
        QTest::newRow("two statements") << QStringLiteral("delete t where a=5 update t set a=3");
        QTest::newRow("empty") << QString();
    }
    void noResultSet()
    {
        QFETCH(QString, sql);
        QTemporaryDir dir;
        SqliteConnection db(dir.filePath(QStringLiteral("n.db")), true);
        db.open();
        db.execute(QStringLiteral("create table t (a integer)"));
        try {
            db.query(sql);
            QFAIL("query without a row set succeeded");
        } catch (const Failure& f) {
            // Asking the wrong thing is the caller's error, not the connection's, so the Failure
            // must not count as a lost connection.
            QCOMPARE(f.message(), SqlConnection::noResultSetMessage());
            QVERIFY(!f.isConnectionLost());
        }
    }

    void statementFailures_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("syntax error") << QStringLiteral("selec kd_code from cm_zd_kdb");
        QTest::newRow("unknown table") << QStringLiteral("select * from no_such_table");
        QTest::newRow("unknown column") << QStringLiteral("select no_such_column from cm_zd_jfb");
        // Relies on the K1 row that the test inserts first and on kd_code being unique.
        QTest::newRow("duplicate key") << QStringLiteral("insert into cm_zd_kdb (kd_code) values ('K1')");
        // SQLite takes "dbo" for the name of an attached database, and there is none.
        QTest::newRow("server-only view") << QStringLiteral("select * from dbo.sysindexes where indid=1");
    }
    void statementFailures()
    {
        QFETCH(QString, sql);
        QTemporaryDir dir;
        auto db = openSchemaDb(dir);
        db->execute(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('K1')"));
        // Taken from the raw connection so that the expected text is SQLite's own. The comparison
        // below is exact, so no handling of the SQL by SqliteConnection may change the wording or
        // the names in the message.
        const QString expected = sqliteOwnError(db->filePath(), sql);
        QVERIFY(!expected.isEmpty() && expected != QLatin1String("not an error"));
        // execute() and query() have to report the same failure in the same words.
        for (bool asQuery : {false, true}) {
            try {
                if (asQuery)
                    db->query(sql);
                else
                    db->execute(sql);
                QFAIL("the statement succeeded");
            } catch (const Failure& f) {
                QCOMPARE(f.message(), expected);
                QVERIFY(!f.isConnectionLost());
            }
        }
        // A failed statement outside a transaction must not leave one open behind it.
        QVERIFY(!db->inTransaction());
    }

    // newid() is an SQL Server function that SQLite lacks. The tests want its upper-case form, 32
    // hex digits and 4 hyphens or 36 characters, whichever way the name is written.
    void newid()
    {
        QTemporaryDir dir;
        SqliteConnection db(dir.filePath(QStringLiteral("g.db")), true);
        db.open();
        const QString first = scalar(db, QStringLiteral("select newid()")).asText();
        const QString second = scalar(db, QStringLiteral("select NEWID()")).asText();
        static const QRegularExpression form(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QCOMPARE(first.size(), 36);
        QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
        QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
        QVERIFY(first != second);
        // Evaluated per row, not once per statement.
        const ResultSet r = db.query(QStringLiteral("select newid() from (select 1 union all select 2)"));
        QCOMPARE(r.rows().size(), size_t(2));
        // SQLite may work out a function declared deterministic once for a whole statement when
        // its arguments are constant, so newid() must not be declared that way.
        QVERIFY(r.rows()[0][0].asText() != r.rows()[1][0].asText());
    }

    void transactions()
    {
        QTemporaryDir dir;
        auto db = openSchemaDb(dir);
        const QString insert = QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('K1',0)");
        const QString count = QStringLiteral("select count(*) from cm_zd_kdb");

        QVERIFY(!db->inTransaction());
        db->beginTransaction();
        QVERIFY(db->inTransaction());
        db->execute(insert);
        db->rollback();
        QVERIFY(!db->inTransaction());
        // The insert is gone after the rollback, so the same K1 can be inserted again below
        // without breaking the unique key.
        QCOMPARE(scalar(*db, count).asInteger(), 0);

        db->beginTransaction();
        db->execute(insert);
        db->commit();
        QVERIFY(!db->inTransaction());
        QCOMPARE(scalar(*db, count).asInteger(), 1);

        // Closing with a transaction open throws nothing away but that transaction.
        db->beginTransaction();
        db->execute(QStringLiteral("delete cm_zd_kdb where kd_code='K1'"));
        // SQLite rolls back an open transaction when its connection is closed. K1 is therefore
        // still there after the reopening, and the new session starts outside any transaction.
        db->close();
        db->open();
        QVERIFY(!db->inTransaction());
        QCOMPARE(scalar(*db, count).asInteger(), 1);

        try {
            db->commit();
            QFAIL("commit without a transaction succeeded");
        } catch (const Failure& f) {
            // A commit with nothing to commit is an error, but one that leaves the connection
            // usable.
            QVERIFY(!f.isConnectionLost());
        }
    }

    void lockedDatabase()
    {
        QTemporaryDir dir;
        auto holder = openSchemaDb(dir);
        // The 50 keeps the wait for the lock short; the failure is expected, and the test would
        // otherwise just stand still.
        SqliteConnection waiting(holder->filePath(), false, 50);
        waiting.open();
        holder->beginTransaction();
        holder->execute(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('K1')"));
        const QString locked = QString::fromUtf8(sqlite3_errstr(SQLITE_BUSY));
        for (bool begin : {true, false}) {
            try {
                // The begin itself has to fail, so beginTransaction() must ask for the write lock
                // at once. A plain BEGIN in SQLite is deferred: it would succeed here and fail
                // only at the first write. The update in the second round needs the lock even if
                // no row matches.
                if (begin)
                    waiting.beginTransaction();
                else
                    waiting.execute(QStringLiteral("update sys_netnode set sp_ver=1"));
                QFAIL("a locked database took a write");
            } catch (const Failure& f) {
                QCOMPARE(f.message(), locked);
                // Busy is a kind of its own, apart from a lost connection and a general error,
                // because the same statement can succeed later.
                QCOMPARE(f.kind(), FailureKind::Busy);
            }
        }
        holder->commit();
        // The same connection goes on as soon as the holder has committed, with no reopening.
        waiting.execute(QStringLiteral("update sys_netnode set sp_ver=1"));
    }

    void billingPage_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("bills");
        // Gives S01, S02 and so on, padded to two digits.
        auto range = [](int from, int to) {
            QStringList list;
            for (int i = from; i <= to; ++i)
                list << QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
            return list;
        };
        QTest::newRow("offset 0") << 0 << range(1, 5);
        // Skipping five leaves seven open segments, and the limit is 10 by then, so the page runs
        // from S06 to S12. It overlaps the next page, which holds S11 and S12.
        QTest::newRow("offset 5") << 5 << range(6, 12);
        QTest::newRow("offset 10") << 10 << range(11, 12);
        QTest::newRow("offset 15") << 15 << QStringList();
    }
    void billingPage()
    {
        QFETCH(int, offset);
        QFETCH(QStringList, bills);
        QTemporaryDir dir;
        auto db = openSchemaDb(dir);
        // Twelve open segments with a closed one among them, in insertion order.
        for (int i = 1; i <= 12; ++i) {
            // The batch ends in a select, so it is sent through query() although its result is not
            // needed.
            db->query(segmentInsert(QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')),
                                    QStringLiteral("2026-12-13 14:00:00")));
            // The closed segment takes LSID 4 and so S04 has LSID 5. Paging must therefore count
            // open segments and not rely on the ids.
            if (i == 3)
                db->execute(QStringLiteral("insert into cm_zd_jfb (kd_code,jf_zt) values ('closed',1)"));
        }
        const ResultSet page = db->query(pageQuery(offset));
        QCOMPARE(page.columns, QStringList{QStringLiteral("kd_code")});
        QStringList got;
        for (const auto& row : page.rows())
            got << row[0].asText();
        QCOMPARE(got, bills);
    }

    void newSegment()
    {
        QTemporaryDir dir;
        auto db = openSchemaDb(dir);
        // The first two rows of a new table get the ids 1 and 2, so SCOPE_IDENTITY() must report
        // the row inserted by its own batch.
        for (std::int64_t expected : {1, 2}) {
            const ResultSet r = db->query(segmentInsert(QStringLiteral("K001"), QStringLiteral("2026-12-13 14:00:00")));
            QCOMPARE(r.columns, QStringList{QStringLiteral("id")});
            QCOMPARE(r.rows().size(), size_t(1));
            QCOMPARE(r.rows()[0][0].asInteger(), expected);
            QCOMPARE(scalar(*db, QStringLiteral("select max(LSID) from cm_zd_jfb")).asInteger(), expected);
        }

        const ResultSet row = db->query(QStringLiteral(
            "select jf_zt, jf_mdflag, jf_mdtime, jf_ksjztime, jf_zhjztime, typeof(jf_ksjztime) as kind, jf_faname "
            "from cm_zd_jfb where LSID=2"));
        // Looks columns up by name, so that the order in the select list does not matter.
        auto value = [&row](const char* name) { return row.rows().at(0).at(size_t(row.columnIndex(QString::fromLatin1(name)))); };
        QCOMPARE(value("jf_zt").type(), SqlValue::Type::Integer);
        // The insert does not name jf_zt, so the 0 is the schema's default. The inner select of
        // the page query tests jf_zt=0 without isnull; a null there would keep a segment from ever
        // being skipped.
        QCOMPARE(value("jf_zt").asInteger(), 0);
        QCOMPARE(value("jf_mdflag").asInteger(), 0);
        // Not bought out shows as flag 0 with a null time, not as an empty text.
        QVERIFY(value("jf_mdtime").isNull());
        QCOMPARE(value("kind").asText(), QStringLiteral("text"));
        QCOMPARE(value("jf_ksjztime").asText(), QStringLiteral("2026-12-13 14:00:00"));
        // Reading as a date-time and writing back as SQL text gives the stored form again, so a
        // value can go round without changing.
        QCOMPARE(value("jf_zhjztime").asDateTime().toSqlText(), QStringLiteral("2026-12-13 14:00:00"));
        QCOMPARE(value("jf_faname").asText(), QStringLiteral("包房计费"));

        // The segment query of an evaluation finds it, and the closing update takes effect.
        db->execute(QStringLiteral("insert into cm_zd_jffa (fa_name,fa_type,jb_jbjg) values ('包房计费',0,100.00)"));
        // The join is by plan name, so a segment appears only if a plan row of that name exists;
        // hence the insert above.
        const QString segments = QStringLiteral(
            "select a.*,b.* from cm_zd_jfb a  inner join cm_zd_jffa b on a.jf_faname=b.fa_name  "
            "where a.kd_code='K001' and a.jf_zt=0 ");
        QCOMPARE(db->query(segments).rows().size(), size_t(2));
        db->execute(QStringLiteral("update cm_zd_jfb set jf_zt=1 where LSID=1"));
        const ResultSet open = db->query(segments);
        QCOMPARE(open.rows().size(), size_t(1));
        // Both tables contribute their columns to one row, so names have to be found across the
        // whole a.*,b.* list.
        QCOMPARE(open.rows()[0][size_t(open.columnIndex(u"LSID"))].asInteger(), 2);
        QCOMPARE(open.rows()[0][size_t(open.columnIndex(u"jb_jbjg"))].asMoney(), Money::fromWhole(100));
    }

    void dateTimesStayText_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::newRow("segment start") << QStringLiteral("jf_ksjztime") << QStringLiteral("2026-12-13 14:00:00");
        // The time part 00:00:00 must stay in the text. A value cut down to its date would have
        // another length and would no longer compare properly with the others.
        QTest::newRow("midnight") << QStringLiteral("jf_zhjztime") << QStringLiteral("2026-12-14 00:00:00");
        QTest::newRow("buyout end") << QStringLiteral("jf_mdtime") << QStringLiteral("2099-12-31 23:59:59");
    }
    void dateTimesStayText()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QTemporaryDir dir;
        auto db = openSchemaDb(dir);
        // The two-argument arg() fills both places in one step, so the value put in is not
        // searched for further place markers.
        db->execute(QStringLiteral("insert into cm_zd_jfb (kd_code,%1) values ('K1','%2')").arg(column, value));
        const ResultSet r = db->query(QStringLiteral("select %1, typeof(%1) from cm_zd_jfb").arg(column));
        QCOMPARE(r.rows()[0][0].type(), SqlValue::Type::Text);
        QCOMPARE(r.rows()[0][0].asText(), value);
        // Asks SQLite for the storage class itself; the type seen by the caller alone would not
        // show a conversion on the way in.
        QCOMPARE(r.rows()[0][1].asText(), QStringLiteral("text"));
        // Text of this form orders like the instants it names.
        QCOMPARE(scalar(*db, QStringLiteral("select count(*) from cm_zd_jfb where %1 > '2026-12-13 13:59:59'")
                                 .arg(column))
                     .asInteger(),
                 1);
    }

    void detailLines()
    {
        QTemporaryDir dir;
        auto db = openSchemaDb(dir);
        // The flag comes as SQL text so that it can also be null. All lines start with 0.50 and
        // 20.00, each with a newly made key.
        auto line = [&db](const QString& item, int segment, const QString& flag) {
            db->execute(QStringLiteral(
                            "insert into cm_zd_mxb  (kd_code,zd_dpk,xm_code,xm_name,xf_number,xf_price,xf_money,  "
                            "jf_kssj,jf_jssj,ld_time,ld_men,jf_faid,xf_mem,cp_bmcode,lp_flag)  values ('K001','{%1}','%2',"
                            "'加钟',0.50,40.00,20.00,'2026-12-13 16:11:00','2026-12-13 16:41:00','2026-12-13 16:11:05',"
                            "'系统',%3,'自动计费','B01',%4)")
                            .arg(scalar(*db, QStringLiteral("select newid()")).asText(), item)
                            .arg(segment)
                            .arg(flag));
        };
        // Only this line can collect for C01 on segment 5, where null counts as not flagged. The
        // other three differ from it in the item, the flag or the segment, one each.
        line(QStringLiteral("C01"), 5, QStringLiteral("null"));
        line(QStringLiteral("X01"), 5, QStringLiteral("0"));
        line(QStringLiteral("C01"), 5, QStringLiteral("1"));
        line(QStringLiteral("C01"), 6, QStringLiteral("0"));

        // Accumulating into the collecting line: money stays exact to the cent after reading.
        const QString exists = QStringLiteral(
            "select top 1 1 from cm_zd_mxb  where kd_code='K001'   and xm_code='C01'   and jf_faid=5   and "
            "isnull(lp_flag,0)=0 ");
        QCOMPARE(db->query(exists).rows().size(), size_t(1));
        // The amounts are cents that binary fractions cannot hold exactly, added one at a time so
        // that any error could build up.
        for (const char* amount : {"7.63", "0.10", "0.10", "0.10"}) {
            db->execute(QStringLiteral("update cm_zd_mxb  set jf_jssj='2026-12-13 17:11:00',     "
                                       "xf_number=isnull(xf_number,0)+0.50,     xf_money=isnull(xf_money,0)+%1 "
                                       "where kd_code='K001'   and xm_code='C01'   and jf_faid=5   and "
                                       "isnull(lp_flag,0)=0")
                            .arg(QLatin1String(amount)));
        }
        const ResultSet collected = db->query(QStringLiteral(
            "select xf_number, xf_price, xf_money, jf_jssj from cm_zd_mxb where jf_faid=5 and lp_flag is null"));
        QCOMPARE(collected.rows().size(), size_t(1));
        // Money counts in units of a ten-thousandth: 0.50 + 4 x 0.50 is 2.50 or 25000 units, and
        // 20.00 + 7.63 + 3 x 0.10 is 27.93 or 279300.
        QCOMPARE(collected.rows()[0][0].asMoney(), Money::fromUnits(25000));
        QCOMPARE(collected.rows()[0][1].asMoney(), Money::fromWhole(40));
        QCOMPARE(collected.rows()[0][2].asMoney(), Money::fromUnits(279300));
        QCOMPARE(collected.rows()[0][3].asText(), QStringLiteral("2026-12-13 17:11:00"));
        // Three lines belong to segment 5, the flagged one among them: 27.93 + 20.00 + 20.00 =
        // 67.93. For a segment without lines the sum is null and not 0, which the caller has to
        // allow for.
        QCOMPARE(scalar(*db, QStringLiteral("select sum(xf_money) as sumfee   from cm_zd_mxb where jf_faid=5"))
                     .asMoney(),
                 Money::fromUnits(679300));
        QVERIFY(scalar(*db, QStringLiteral("select sum(xf_money) as sumfee   from cm_zd_mxb where jf_faid=99"))
                    .isNull());

        // The buyout delete quotes the segment id; integer affinity makes '5' equal 5.
        db->execute(QStringLiteral("delete cm_zd_mxb where isnull(lp_flag,0)=0 and jf_faid='5'"));
        const ResultSet left = db->query(QStringLiteral("select jf_faid, lp_flag from cm_zd_mxb order by LSID"));
        // Gone are the collecting line and X01, both unflagged on segment 5. The flagged C01 line
        // and the one of segment 6 remain.
        QCOMPARE(left.rows().size(), size_t(2));
        QCOMPARE(left.rows()[0][0].asInteger(), 5);
        QCOMPARE(left.rows()[0][1].asInteger(), 1);
        QCOMPARE(left.rows()[1][0].asInteger(), 6);
        // The same delete with its conditions the other way round, for the other segment; the
        // flagged line alone is left.
        db->execute(QStringLiteral("delete cm_zd_mxb where jf_faid='6' and isnull(lp_flag,0)=0"));
        QCOMPARE(scalar(*db, QStringLiteral("select count(*) from cm_zd_mxb")).asInteger(), 1);
    }

    // SQLite's result codes, primary and extended, and what they mean for the service.
    void failureKinds_data()
    {
        // An extended code carries its primary code in the low byte and a detail above it: 266 is
        // 10 + 256, and 517 is 5 + 2 x 256. The mapping has to handle both forms.
        QTest::addColumn<int>("code");
        QTest::addColumn<FailureKind>("kind");
        QTest::newRow("SQLITE_IOERR") << 10 << FailureKind::ConnectionLost;
        QTest::newRow("SQLITE_IOERR_READ") << 266 << FailureKind::ConnectionLost;
        QTest::newRow("SQLITE_IOERR_WRITE") << 778 << FailureKind::ConnectionLost;
        QTest::newRow("SQLITE_IOERR_FSYNC") << 1034 << FailureKind::ConnectionLost;
        QTest::newRow("SQLITE_CANTOPEN") << 14 << FailureKind::ConnectionLost;
        QTest::newRow("SQLITE_NOTADB") << 26 << FailureKind::ConnectionLost;
        // 1032 is 8 + 4 x 256, so its primary code is SQLITE_READONLY, which is General further
        // down. The full code must be looked at before it is cut to the low byte.
        QTest::newRow("SQLITE_READONLY_DBMOVED") << 1032 << FailureKind::ConnectionLost;
        QTest::newRow("SQLITE_BUSY") << 5 << FailureKind::Busy;
        QTest::newRow("SQLITE_BUSY_SNAPSHOT") << 517 << FailureKind::Busy;
        QTest::newRow("SQLITE_LOCKED") << 6 << FailureKind::Busy;
        // This is the code a statement ends with when it is interrupted, so running past the
        // statement limit is reported as Busy.
        QTest::newRow("SQLITE_INTERRUPT") << 9 << FailureKind::Busy;
        QTest::newRow("SQLITE_ERROR") << 1 << FailureKind::General;
        QTest::newRow("SQLITE_CONSTRAINT_UNIQUE") << 2067 << FailureKind::General;
        QTest::newRow("SQLITE_CONSTRAINT_NOTNULL") << 1299 << FailureKind::General;
        QTest::newRow("SQLITE_MISMATCH") << 20 << FailureKind::General;
        QTest::newRow("SQLITE_READONLY") << 8 << FailureKind::General;
        QTest::newRow("SQLITE_CORRUPT") << 11 << FailureKind::General;
        QTest::newRow("SQLITE_FULL") << 13 << FailureKind::General;
        QTest::newRow("SQLITE_NOMEM") << 7 << FailureKind::General;
    }
    void failureKinds()
    {
        QFETCH(int, code);
        QFETCH(FailureKind, kind);
        QCOMPARE(sqliteFailureKind(code), kind);
    }

    // Opening puts the file in write-ahead-log mode for good, with full sync on this connection.
    void writeAheadLogWithFullSync()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("w.db"));
        {
            // A file made elsewhere, in SQLite's default rollback-journal mode.
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
            QCOMPARE(sqlite3_exec(raw, "create table t (a integer)", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        }
        // Confirms the starting point; otherwise the switch to write-ahead logging below would
        // prove nothing.
        QCOMPARE(sqliteOwnPragma(path, QStringLiteral("journal_mode")), QStringLiteral("delete"));
        SqliteConnection db(path, false);
        db.open();
        QCOMPARE(scalar(db, QStringLiteral("pragma journal_mode")).asText(), QStringLiteral("wal"));
        // 2 is SQLite's number for FULL.
        QCOMPARE(scalar(db, QStringLiteral("pragma synchronous")).asInteger(), 2);
        db.close();
        // The journal mode is kept in the database file, so another connection finds it after the
        // close. The synchronous setting belongs to a connection, which is why it is read through
        // db and not from outside.
        QCOMPARE(sqliteOwnPragma(path, QStringLiteral("journal_mode")), QStringLiteral("wal"));

        // A newly created file has to end up with the same two settings as an existing one.
        SqliteConnection created(dir.filePath(QStringLiteral("new.db")), true);
        created.open();
        QCOMPARE(scalar(created, QStringLiteral("pragma journal_mode")).asText(), QStringLiteral("wal"));
        QCOMPARE(scalar(created, QStringLiteral("pragma synchronous")).asInteger(), 2);
    }

    // A front-desk reader that keeps a read transaction open blocks no write, and keeps seeing
    // what was there when it began.
    void openReaderBlocksNoWrite()
    {
        QTemporaryDir dir;
        auto db = openSchemaDb(dir);
        db->execute(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('K1',0)"));
        sqlite3* reader = nullptr;
        QCOMPARE(sqlite3_open(db->filePath().toUtf8().constData(), &reader), SQLITE_OK);
        QCOMPARE(sqlite3_exec(reader, "begin", nullptr, nullptr, nullptr), SQLITE_OK);
        // A plain begin takes no snapshot yet; the first read does. Without this count the reader
        // would begin its view after the writes and see two rows.
        QCOMPARE(sqliteOwnCount(reader, "select count(*) from cm_zd_kdb"), 1);

        // With so short a wait, a write held up by the reader would fail the test with a Busy
        // failure.
        SqliteConnection writer(db->filePath(), false, 50);
        writer.open();
        writer.beginTransaction();
        writer.execute(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('K2',0)"));
        writer.commit();
        writer.execute(QStringLiteral("update cm_zd_kdb set kd_status=1 where kd_code='K1'"));
        QCOMPARE(scalar(writer, QStringLiteral("select count(*) from cm_zd_kdb")).asInteger(), 2);

        // The writer already sees two rows, but the reader's open transaction stays on its
        // snapshot.
        QCOMPARE(sqliteOwnCount(reader, "select count(*) from cm_zd_kdb"), 1);
        QCOMPARE(sqlite3_exec(reader, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
        // Read outside the transaction, on the current state: K1 now has status 1 and K2 has 0.
        QCOMPARE(sqliteOwnCount(reader, "select count(*) from cm_zd_kdb where kd_status=0"), 1);
        sqlite3_close(reader);
    }

    // A batch running past the statement limit is interrupted (Busy); the connection goes on.
    void longStatementIsInterrupted()
    {
        QTemporaryDir dir;
        // The last argument is the statement limit, kept small here because the test has to wait
        // it out.
        SqliteConnection db(dir.filePath(QStringLiteral("slow.db")), true, 4000, 200);
        db.open();
        // count(*) gives no row before the recursion ends, and it never does, so the limit has to
        // act inside a single step and not between rows.
        const QString endless = QStringLiteral(
            "with recursive n(i) as (select 1 union all select i+1 from n) select count(*) from n");
        try {
            db.query(endless);
            QFAIL("an endless statement ended");
        } catch (const Failure& f) {
            QCOMPARE(f.kind(), FailureKind::Busy);
            QCOMPARE(f.message(), QStringLiteral("interrupted"));
        }
        // The interrupt must not outlast its statement, or this simple select would fail as well.
        QCOMPARE(scalar(db, QStringLiteral("select 7")).asInteger(), 7);
        // Every batch gets the whole limit again.
        QCOMPARE(scalar(db, QStringLiteral("with recursive n(i) as (select 1 union all select i+1 from n where "
                                           "i<1000) select count(*) from n"))
                     .asInteger(),
                 1000);
    }

    // An interrupted write inside a transaction takes the transaction with it; the rollback
    // that follows finds nothing left and is no failure.
    void rollbackAfterAnInterruptedWrite()
    {
        QTemporaryDir dir;
        SqliteConnection db(dir.filePath(QStringLiteral("slow.db")), true, 4000, 200);
        db.open();
        db.execute(QStringLiteral("create table t (a integer)"));
        db.execute(QStringLiteral("insert into t values (1)"));
        db.beginTransaction();
        db.execute(QStringLiteral("insert into t values (2)"));
        try {
            // The rows come from an endless recursion, so the insert can end only by being
            // interrupted, in the middle of writing.
            db.execute(QStringLiteral(
                "insert into t with recursive n(i) as (select 1 union all select i+1 from n) select i from n"));
            QFAIL("an endless insert ended");
        } catch (const Failure& f) {
            QCOMPARE(f.kind(), FailureKind::Busy);
        }
        // SQLite has rolled back on its own, so inTransaction() has to follow SQLite's state; a
        // flag set by beginTransaction() would still say true.
        QVERIFY(!db.inTransaction());
        // Cleanup code can therefore call rollback() after any failure without asking first
        // whether a transaction is left.
        db.rollback();
        QVERIFY(!db.inTransaction());
        // Row 2 went with the transaction; row 1 was inserted before it began and stays.
        QCOMPARE(scalar(db, QStringLiteral("select count(*) from t")).asInteger(), 1);
    }

    // The file renamed away under an open connection: the statements would go to a file no one
    // sees any more, so the connection counts as lost until the file is back.
    void fileMovedAwayIsALostConnection()
    {
        QTemporaryDir dir;
        auto db = openSchemaDb(dir);
        const QString away = dir.filePath(QStringLiteral("elsewhere.db"));
        // Only the main file gets another name; the connection still holds it open under its
        // handle.
        QVERIFY(QFile::rename(db->filePath(), away));
        for (bool asQuery : {false, true}) {
            try {
                if (asQuery)
                    db->query(QStringLiteral("select count(*) from cm_zd_kdb"));
                else
                    db->execute(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('K1')"));
                QFAIL("a statement ran on a file that was moved away");
            } catch (const Failure& f) {
                QVERIFY(f.isConnectionLost());
                // This text is the connection's own, since SQLite may go on working with the
                // renamed file and report nothing.
                QVERIFY2(f.message().contains(QStringLiteral("was moved or replaced")), qPrintable(f.message()));
            }
        }
        QVERIFY(QFile::rename(away, db->filePath()));
        // The same connection works again without reopening. That K1 can be inserted also shows
        // that the refused insert left no row, since a second K1 would break the unique key.
        db->execute(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('K1')"));
        QCOMPARE(scalar(*db, QStringLiteral("select count(*) from cm_zd_kdb")).asInteger(), 1);
    }

    // Moved while a bill's transaction is open: the commit refuses, and the charge is in neither
    // file once the transaction is rolled back.
    void fileMovedInsideATransactionFailsTheCommit()
    {
        QTemporaryDir dir;
        auto db = openSchemaDb(dir);
        db->beginTransaction();
        db->execute(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('K1')"));
        const QString away = dir.filePath(QStringLiteral("elsewhere.db"));
        QVERIFY(QFile::rename(db->filePath(), away));
        // This insert stands outside the try block, so it is expected to pass: inside a
        // transaction the moved file is reported by the commit.
        db->execute(QStringLiteral("insert into cm_zd_kdb (kd_code) values ('K2')"));
        try {
            db->commit();
            QFAIL("a transaction was committed into a file that was moved away");
        } catch (const Failure& f) {
            QVERIFY(f.isConnectionLost());
        }
        // The rollback has to work while the file is still away, as it ends the transaction that
        // the commit refused.
        db->rollback();
        QVERIFY(!db->inTransaction());
        // Put back first, because a query outside a transaction is refused while the file is
        // missing from its path.
        QVERIFY(QFile::rename(away, db->filePath()));
        QCOMPARE(scalar(*db, QStringLiteral("select count(*) from cm_zd_kdb")).asInteger(), 0);
    }

    void passDeletesSegmentsOfClosedBills()
    {
        QTemporaryDir dir;
        auto db = openSchemaDb(dir);
        db->execute(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('open1',0)"));
        // A null status counts as open through isnull(kd_status,0).
        db->execute(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('open2',null)"));
        db->execute(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('paid',1)"));
        // "gone" has no bill row at all; its segment has to go just like that of the paid bill.
        for (const char* bill : {"open1", "open2", "paid", "gone"})
            db->execute(QStringLiteral("insert into cm_zd_jfb (kd_code) values ('%1')").arg(QLatin1String(bill)));
        // The delete keeps what the inner select lists, open1 and open2. With "not in", a null
        // kd_code in that list would make the condition true for no row, and nothing would be
        // deleted.
        db->execute(QStringLiteral("delete cm_zd_jfb where kd_code not in (select kd_code from cm_zd_kdb where "
                                   "isnull(kd_status,0)=0) "));
        const ResultSet r = db->query(QStringLiteral("select kd_code from cm_zd_jfb order by kd_code"));
        QCOMPARE(r.rows().size(), size_t(2));
        QCOMPARE(r.rows()[0][0].asText(), QStringLiteral("open1"));
        QCOMPARE(r.rows()[1][0].asText(), QStringLiteral("open2"));
    }
};

// The tests need an event-free console program only, so the main() is the one without a GUI.
QTEST_GUILESS_MAIN(TestSqliteConnection)
#include "tst_sqlite_connection.moc"
