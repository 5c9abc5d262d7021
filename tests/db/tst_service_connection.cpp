// ConnectDatabase on real settings files: the embedded SQLite file, and SQL Server up to the
// point where the login is refused (no server exists here). And the texts that send the
// service back to connecting.
#include "db/connection_failure.h"
#include "db/query_helpers.h"
#include "db/schema_installer.h"
#include "db/service_data_module.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/clock.h"
#include "shared/error_box.h"
#include "shared/failure.h"
#include "support/temp_app_dir.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace bathsrv;
using namespace bathsrv::test;

namespace {

// Keeps every box the data module shows instead of showing it.
class RecordingErrorBox final : public ErrorBox {
public:
    void show(const QString& text, const QString& caption = {}) override { shown.append({text, caption}); }
    // Text and caption of each call, in the order shown.
    QList<QPair<QString, QString>> shown;
};

// Builds a database with the full schema, since the service itself does not create the file. The
// folder is made first because the name may hold one, as in data/shop.db. The connection is
// destroyed on return, before the data module opens the file.
void createDatabase(const TempAppDir& dir, const QString& name = QStringLiteral("zy_sos.db"))
{
    QDir().mkpath(QFileInfo(dir.file(name)).absolutePath());
    SqliteConnection create(dir.file(name), true);
    create.open();
    installMissingTables(create, SqlDialect::Sqlite);
}

// Runs ConnectDatabase, which must raise the connect-failure text; returns how long it took.
qint64 expectConnectFailure(TDMMain& dm)
{
    // Returns -1 with a warning for a wrong outcome. QVERIFY cannot be used here, because it
    // leaves the function with a plain return and this one has a result; callers therefore check
    // for a value of at least 0.
    QElapsedTimer timer;
    timer.start();
    try {
        dm.ConnectDatabase();
        // Reached for either return value, true or false: what the callers expect is an exception.
        qWarning("ConnectDatabase succeeded");
        return -1;
    } catch (const Failure& failure) {
        if (failure.message() != QStringLiteral("连接SQL服务器失败!")) {
            qWarning("unexpected message: %s", qPrintable(failure.message()));
            return -1;
        }
        // Both text and kind have to be right, so a correct message with another kind still counts
        // as a wrong outcome.
        if (failure.kind() != FailureKind::ConnectionLost) {
            qWarning("the failure is not of the lost-connection kind");
            return -1;
        }
    }
    return timer.elapsed();
}

// A loose bound that only shows the attempt does not hang: the login time-out is 4 seconds.
constexpr qint64 kHangBoundMs = 15'000;

}  // namespace

// The tests share one pattern: a temporary application folder gets a settings file and perhaps a
// database, then a TDMMain is made on it with a recording box. A missing settings file gives a box
// and the result false; a failed connect gives an exception and no box, with the detail kept in
// lastConnectError.
class TestServiceConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missingSettingsFile()
    {
        TempAppDir dir;
        QVERIFY(dir.isValid());
        createDatabase(dir);  // a database exists, but nothing says to use it
        RecordingErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        // No exception here: without settings nothing is tried, so there is also no connection and
        // no connect error to keep.
        QVERIFY(!dm.ConnectDatabase());
        QCOMPARE(box.shown.size(), 1);
        QCOMPARE(box.shown[0].first, QStringLiteral("系统配置文件丢失或已破坏！"));
        QVERIFY(box.shown[0].second.isEmpty());
        QVERIFY(!dm.adoConnection());
        QVERIFY(dm.lastConnectError().isEmpty());

        // Every call reads the file afresh, so every call shows the box again.
        QVERIFY(!dm.ConnectDatabase());
        QCOMPARE(box.shown.size(), 2);
    }

    void missingSettingsFileLeavesTheOpenConnection()
    {
        TempAppDir dir;
        createDatabase(dir);
        dir.writeSqliteSettings();
        RecordingErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        QVERIFY(dm.ConnectDatabase());
        // Kept to show by identity that the later call neither replaced nor closed the connection.
        SqlConnection* before = dm.adoConnection();
        QVERIFY(before && before->isOpen());
        ManualClock clock;
        QueryHelpers db(dm, clock);
        // Leaves a result standing in ado_Fee. A real reconnect would close it, so it shows below
        // whether one took place.
        db.OpenQuery(QStringLiteral("select 1 as one"), dm.ado_Fee);

        QVERIFY(QFile::remove(dir.file(QStringLiteral("system.ini"))));
        QVERIFY(!dm.ConnectDatabase());
        QCOMPARE(box.shown.size(), 1);
        QCOMPARE(box.shown[0].first, QStringLiteral("系统配置文件丢失或已破坏！"));
        // Compared before it is used: a mismatch ends the test here, and the old pointer is not
        // followed after its object was replaced.
        QCOMPARE(dm.adoConnection(), before);
        QVERIFY(before->isOpen());
        QVERIFY(dm.ado_Fee.isOpen());  // nothing at all was touched
        QVERIFY(db.RowsExist(QStringLiteral("select 1")));
    }

    void sqliteFileOpens()
    {
        TempAppDir dir;
        createDatabase(dir);
        dir.writeSqliteSettings();
        RecordingErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        QVERIFY(dm.ConnectDatabase());
        QVERIFY(dm.adoConnection());
        QVERIFY(dm.adoConnection()->isOpen());
        QVERIFY(box.shown.isEmpty());
        QVERIFY(dm.lastConnectError().isEmpty());
        QCOMPARE(dm.connectionSettings().driver, DatabaseDriver::Sqlite);
        QCOMPARE(dm.settingsPath(), dir.file(QStringLiteral("system.ini")));
        const ResultSet r = dm.adoConnection()->query(QStringLiteral("select count(*) from cm_zd_jfb"));
        // The table exists and is empty, so the query really reached the installed schema.
        QCOMPARE(r.rows().at(0).at(0).asInteger(), qint64(0));
    }

    void sqliteFileElsewhere_data()
    {
        QTest::addColumn<bool>("absolute");
        QTest::newRow("relative to the application directory") << false;
        QTest::newRow("absolute path") << true;
    }
    void sqliteFileElsewhere()
    {
        QFETCH(bool, absolute);
        TempAppDir dir;
        createDatabase(dir, QStringLiteral("data/shop.db"));
        // The same file named in two ways. The relative name has to be resolved against the
        // application directory, where createDatabase put it.
        dir.writeSqliteSettings(absolute ? dir.file(QStringLiteral("data/shop.db")) : QStringLiteral("data/shop.db"));
        RecordingErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        QVERIFY(dm.ConnectDatabase());
        QVERIFY(dm.adoConnection()->isOpen());
    }

    void sqliteFileMissing()
    {
        TempAppDir dir;
        dir.writeSqliteSettings(QStringLiteral("missing.db"));
        RecordingErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        QVERIFY(expectConnectFailure(dm) >= 0);
        QVERIFY(box.shown.isEmpty());
        // The exception carries the general connect text, while SQLite's own message is found
        // here.
        QVERIFY2(dm.lastConnectError().contains(QLatin1String("unable to open")), qPrintable(dm.lastConnectError()));
        // Either outcome will do: no connection object at all, or one that is closed.
        QVERIFY(!dm.adoConnection() || !dm.adoConnection()->isOpen());
        // The service never creates the file; only init-db does.
        QVERIFY(!QFile::exists(dir.file(QStringLiteral("missing.db"))));
    }

    void sqliteFileNotADatabase()
    {
        TempAppDir dir;
        // 47 characters repeated 50 times give 2350 bytes, more than SQLite's 100-byte header.
        // SQLite does not read a file when it is merely opened, so a bad one shows up at the first
        // real access, which must therefore happen within ConnectDatabase.
        dir.write(QStringLiteral("zy_sos.db"), QByteArray("this is no database file at all, only some text").repeated(50));
        dir.writeSqliteSettings();
        RecordingErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        QVERIFY(expectConnectFailure(dm) >= 0);
        QVERIFY(!dm.lastConnectError().isEmpty());
        QVERIFY(!dm.adoConnection() || !dm.adoConnection()->isOpen());
    }

    void sqliteWithoutDatabaseName()
    {
        TempAppDir dir;
        // The key is present but empty. An empty value does not fall back to the default database
        // name, so there is nothing to open.
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=sqlite\r\ndatabase=\r\n");
        RecordingErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        QVERIFY(expectConnectFailure(dm) >= 0);
        QVERIFY(!dm.lastConnectError().isEmpty());
    }

    void sqlServerRefused_data()
    {
        // The rows point at port 1 of the local machine in SQL Server's host,port form, where no
        // server is expected to listen, so the attempt ends in a refusal.
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("host and closed port")
            << QByteArray("[SETTING]\r\ndriver=sqlserver\r\nservername=127.0.0.1,1\r\ndatabase=zy_sos\r\n"
                          "username=sa\r\npassword=pw\r\n");
        QTest::newRow("no driver key means SQL Server")
            << QByteArray("[SETTING]\r\nservername=127.0.0.1,1\r\ndatabase=zy_sos\r\nusername=sa\r\npassword=\r\n");
        // In an ODBC connection string ; separates the attributes and } ends a braced value. The
        // row asks that such a password still leads to the ordinary connect failure.
        QTest::newRow("password with ; and }")
            << QByteArray("[SETTING]\r\ndriver=sqlserver\r\nservername=127.0.0.1,1\r\ndatabase=zy_sos\r\n"
                          "username=sa\r\npassword=a;b}c}};Server=evil\r\n");
        QTest::newRow("password with braces and =")
            << QByteArray("[SETTING]\r\ndriver=sqlserver\r\nservername=127.0.0.1,1\r\ndatabase=zy_sos\r\n"
                          "username=s{a\r\npassword={x=y}\r\n");
        // Fails already at the driver's name, before any server could be reached, and has to look
        // the same to the caller.
        QTest::newRow("unknown ODBC driver")
            << QByteArray("[SETTING]\r\ndriver=sqlserver\r\nservername=127.0.0.1,1\r\nodbcdriver=No Such Driver\r\n");
    }
    void sqlServerRefused()
    {
        QFETCH(QByteArray, ini);
        TempAppDir dir;
        dir.write(QStringLiteral("system.ini"), ini);
        RecordingErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        const qint64 elapsed = expectConnectFailure(dm);
        // A wrong outcome is -1, which would pass the time limit below, so it is ruled out first.
        QVERIFY(elapsed >= 0);
        QVERIFY2(elapsed < kHangBoundMs, qPrintable(QString::number(elapsed)));
        QVERIFY(box.shown.isEmpty());
        QVERIFY(!dm.lastConnectError().isEmpty());
        QVERIFY(!dm.adoConnection() || !dm.adoConnection()->isOpen());
        QCOMPARE(dm.connectionSettings().driver, DatabaseDriver::SqlServer);
        QCOMPARE(dm.connectionSettings().serverName, QStringLiteral("127.0.0.1,1"));
    }

    void unknownDriver()
    {
        TempAppDir dir;
        createDatabase(dir);
        // The database file exists, so the failure can come only from the driver name. The name
        // has to appear in the connect error, or the reader would not know what to correct.
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=oracle\r\ndatabase=zy_sos.db\r\n");
        RecordingErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        QVERIFY(expectConnectFailure(dm) >= 0);
        QVERIFY(box.shown.isEmpty());
        QVERIFY2(dm.lastConnectError().contains(QLatin1String("oracle")), qPrintable(dm.lastConnectError()));
        QCOMPARE(dm.connectionSettings().driver, DatabaseDriver::Unknown);
        QVERIFY(!dm.adoConnection() || !dm.adoConnection()->isOpen());
    }

    void settingsAreReadAtEveryCall()
    {
        TempAppDir dir;
        createDatabase(dir);
        dir.writeSqliteSettings(QStringLiteral("missing.db"));
        RecordingErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        ManualClock clock;
        QueryHelpers db(dm, clock);
        // One data module goes through three settings in a row: a bad file, a good one, and the
        // bad one again.
        QVERIFY(expectConnectFailure(dm) >= 0);
        QVERIFY(!dm.lastConnectError().isEmpty());

        dir.writeSqliteSettings(QStringLiteral("zy_sos.db"));
        QVERIFY(dm.ConnectDatabase());
        QVERIFY(dm.adoConnection()->isOpen());
        QVERIFY(dm.lastConnectError().isEmpty());  // the old error is not kept around
        // The table is empty, hence false; what counts is that the statement runs on the new
        // connection.
        QVERIFY(!db.RowsExist(QStringLiteral("select * from cm_zd_kdb")));

        // And back to a bad file: the service's connection is closed, not left on the old file.
        db.OpenQuery(QStringLiteral("select 1 as one"), dm.ado_Fee);
        dir.writeSqliteSettings(QStringLiteral("missing.db"));
        QVERIFY(expectConnectFailure(dm) >= 0);
        QVERIFY(!dm.adoConnection() || !dm.adoConnection()->isOpen());
        // The standing result goes with its connection, even though the new attempt failed.
        QVERIFY(!dm.ado_Fee.isOpen());
        try {
            (void)db.RowsExist(QStringLiteral("select 1"));
            QFAIL("a statement ran after the reconnect failed");
        } catch (const Failure& failure) {
            // One of the texts that IsConnectionFailureText accepts, so a statement run after a
            // failed reconnect can be recognized as a lost connection.
            QCOMPARE(failure.message(), QStringLiteral("连接已断开!"));
        }
        QVERIFY(box.shown.isEmpty());
    }

    void reconnectClosesStandingQueries()
    {
        // A result held by ado_Fee belongs to the connection being replaced.
        TempAppDir dir;
        createDatabase(dir);
        dir.writeSqliteSettings();
        RecordingErrorBox box;
        TDMMain dm(dir.appDirectory(), box);
        QVERIFY(dm.ConnectDatabase());
        ManualClock clock;
        QueryHelpers db(dm, clock);
        db.OpenQuery(QStringLiteral("select 1 as one"), dm.ado_Fee);
        db.OpenQuery(QStringLiteral("select 2 as two"), dm.ado_public);
        // The settings are unchanged and the connection works, yet the call still replaces it and
        // closes both results.
        QVERIFY(dm.ConnectDatabase());
        QVERIFY(!dm.ado_Fee.isOpen());
        QVERIFY(!dm.ado_public.isOpen());
        QVERIFY(dm.adoConnection()->isOpen());
    }

    void isConnectionFailureText_data()
    {
        // Four texts count, and they must match as a whole: no search inside a longer message, no
        // trimming, no folding of letter case, and ASCII punctuation instead of the full-width
        // forms.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("failure");
        QTest::newRow("connect failed") << QStringLiteral("连接SQL服务器失败!") << true;
        QTest::newRow("disconnected") << QStringLiteral("连接已断开!") << true;
        QTest::newRow("failed with full stop") << QStringLiteral("连接失败.") << true;
        QTest::newRow("failed") << QStringLiteral("连接失败") << true;
        QTest::newRow("containing one") << QStringLiteral("错误: 连接SQL服务器失败!") << false;
        QTest::newRow("followed by more") << QStringLiteral("连接已断开! 请重试") << false;
        QTest::newRow("full-width exclamation") << QStringLiteral("连接SQL服务器失败！") << false;
        QTest::newRow("full-width exclamation 2") << QStringLiteral("连接已断开！") << false;
        QTest::newRow("full-width full stop") << QStringLiteral("连接失败。") << false;
        QTest::newRow("trailing blank") << QStringLiteral("连接失败 ") << false;
        QTest::newRow("leading blank") << QStringLiteral(" 连接已断开!") << false;
        QTest::newRow("lower-case sql") << QStringLiteral("连接sql服务器失败!") << false;
        // This is the text of the box for a missing settings file; it must not be taken for a lost
        // connection.
        QTest::newRow("settings missing") << QStringLiteral("系统配置文件丢失或已破坏！") << false;
        QTest::newRow("driver message") << QStringLiteral("unable to open database file") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void isConnectionFailureText()
    {
        QFETCH(QString, message);
        QFETCH(bool, failure);
        QCOMPARE(IsConnectionFailureText(message), failure);
    }
};

QTEST_GUILESS_MAIN(TestServiceConnection)
#include "tst_service_connection.moc"
