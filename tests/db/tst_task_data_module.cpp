// The task editor's data module on real settings files: a real SQLite file, and SQL Server up
// to the refused connection that this machine can give.
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/task_data_module.h"
#include "db/tconfig.h"
#include "shared/clock.h"
#include "shared/code_page.h"
#include "support/temp_app_dir.h"

#include <QDir>
#include <QTest>

using namespace bathsrv;
using bathsrv::test::TempAppDir;

namespace {

// The fixture's clock stays at this instant, so stamps and the log file name can be written out as
// constants. kLogFile and the "[2017-07-01 08:00:00]" texts below follow from it and must change
// with it.
const DayTime kNow = DayTime::fromDateAndTime(QDate(2017, 7, 1), QTime(8, 0, 0));
const QString kLogFile = QStringLiteral("TaskLog/log20170701.log");
// Ends right after "name=" so that each use appends its own quoted literal. The "dbo." prefix and
// the lower-case 'p' are deliberate inputs: the SQLite row is stored with 'P', and the lookup is
// still expected to find it.
const QString kLookup = QStringLiteral("select * from dbo.sysobjects where xtype='p' and  name=");

// An application folder with system.ini and, for SQLite, the database with its tables.
struct Fixture {
    // Order matters: config is initialised from dir.path() and the address of clock, so both must
    // be declared before it. Destruction runs in reverse, so config goes first.
    TempAppDir dir;
    ManualClock clock{kNow};
    Tconfig config{dir.path(), &clock};

    // The settings name the database relative to the application folder, and the same name is used
    // to create the file there. The local connection goes out of scope on return, before a test
    // builds its Tdmdata.
    void sqlite(const QString& database = QStringLiteral("zy_sos.db"))
    {
        dir.write(QStringLiteral("system.ini"),
                  "[SETTING]\r\nServerName=.\r\nDataBase=" + database.toUtf8() + "\r\nUserName=sa\r\nPassWord=\r\n"
                  "isFreshlog=1\r\ndriver=sqlite\r\n");
        SqliteConnection db(dir.file(database), true);
        db.open();
        installMissingTables(db, SqlDialect::Sqlite);
        // Needs the tables just installed. This is the only row of sysobjects: embeddedDatabase
        // counts exactly one, and the lookups for 'sp_日结' depend on it.
        db.execute(QStringLiteral("insert into sysobjects (name,xtype,proctext) values ('sp_日结','P','select 1')"));
    }
    // Writes just the section header and the given keys, and creates no database. The body is
    // bytes, so a caller chooses the encoding of its values, as unreachableServer does for its
    // password.
    void settings(const QByteArray& body) { dir.write(QStringLiteral("system.ini"), "[SETTING]\r\n" + body); }
    // The log is decoded from the ANSI code page, so tests compare it as text.
    QString log() const { return codepage::fromAnsi(dir.read(kLogFile)); }
};

}  // namespace

// Each test builds its own Fixture, and so its own folder and log, writes system.ini where it
// needs one, and only then lets a Tdmdata read it. A failure is expected to show in ConnectOk or
// in the result of RecordExists, plus a line in the day's log, and not as an exception.
class TestTaskDataModule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void embeddedDatabase()
    {
        Fixture f;
        f.sqlite();
        Tdmdata dm(f.config);
        // Constructing the module does not connect; the flag turns true only through
        // DataModuleCreate.
        QVERIFY(!dm.ConnectOk);
        dm.DataModuleCreate();
        QVERIFY(dm.ConnectOk);
        QCOMPARE(dm.Server, QStringLiteral("."));
        QCOMPARE(dm.Database, QStringLiteral("zy_sos.db"));
        QCOMPARE(dm.User, QStringLiteral("sa"));
        QCOMPARE(dm.Password, QString());
        // For SQLite the text carries just the driver and the full path, without server or user.
        // The path is in cleaned form, so the expected one goes through cleanPath too.
        QCOMPARE(dm.ConnectionText,
                 QStringLiteral("Driver=sqlite;Database=") + QDir::cleanPath(f.dir.file(QStringLiteral("zy_sos.db"))));
        // A successful connection writes nothing, so not even the log file may exist.
        QVERIFY(!QFile::exists(f.dir.file(kLogFile)));

        // The editor's own connection reaches the same file.
        auto connection = dm.NewConnection();
        // The connection is handed over closed; the caller opens it.
        QVERIFY(!connection->isOpen());
        connection->open();
        QCOMPARE(connection->query(QStringLiteral("select name from sysobjects")).rows().size(), size_t(1));
    }

    void recordExists_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("logged");  // start of the message after the stamp; empty: no line

        QTest::newRow("procedure known") << kLookup + QStringLiteral("'sp_日结'") << true << QString();
        QTest::newRow("name compared without letter case")
            << QStringLiteral("select * from dbo.sysobjects where xtype='P' and name='SP_日结'") << true << QString();
        QTest::newRow("procedure unknown") << kLookup + QStringLiteral("'sp_none'") << false << QString();
        // The doubled quotes keep the whole text one name: x' or '1'='1. If the literal ended
        // early, the condition '1'='1' would match the stored row and the result would be true.
        QTest::newRow("quote in the name stays in the literal") << kLookup + QStringLiteral("'x'' or ''1''=''1'") << false
                                                                << QString();
        // A valid statement without rows gives false and no log line, which sets it apart from the
        // two failures below.
        QTest::newRow("empty table") << QStringLiteral("select * from ar_tasklist") << false << QString();
        QTest::newRow("invalid statement") << QStringLiteral("selec * from sysobjects") << false
                                           << QStringLiteral("获取数据失败！");
        QTest::newRow("unknown table") << QStringLiteral("select * from no_such_table") << false
                                       << QStringLiteral("获取数据失败！no such table: no_such_table");
    }
    void recordExists()
    {
        QFETCH(QString, sql);
        QFETCH(bool, exists);
        QFETCH(QString, logged);
        Fixture f;
        f.sqlite();
        Tdmdata dm(f.config);
        dm.DataModuleCreate();
        QCOMPARE(dm.RecordExists(sql), exists);
        if (logged.isEmpty()) {
            QVERIFY(!QFile::exists(f.dir.file(kLogFile)));
        } else {
            const QString log = f.log();
            QVERIFY2(log.startsWith(QStringLiteral("[2017-07-01 08:00:00]  :") + logged), qPrintable(log));
            // The stamp part has 24 characters, the message 7 and the line end 2, so more than 33
            // means that the database's own error text follows the fixed message.
            QVERIFY(log.size() > QStringLiteral("[2017-07-01 08:00:00]  :获取数据失败！").size() + 2);
            QVERIFY(log.endsWith(QStringLiteral("\r\n")));
            // Together with the check before it, this proves a single line: the error text brings
            // no line break of its own.
            QCOMPARE(log.count(QStringLiteral("\r\n")), 1);
        }
    }

    void missingDatabaseFile()
    {
        Fixture f;
        f.settings("DataBase=absent.db\r\ndriver=sqlite\r\n");
        Tdmdata dm(f.config);
        dm.DataModuleCreate();
        QVERIFY(!dm.ConnectOk);
        // SQLite can create a missing file on opening; a mistyped name must fail here and not
        // leave an empty database behind.
        QVERIFY(!QFile::exists(f.dir.file(QStringLiteral("absent.db"))));
        QVERIFY2(f.log().startsWith(QStringLiteral("[2017-07-01 08:00:00]  :连接数据库失败！")), qPrintable(f.log()));
        // Each check tries afresh and reports its own failure.
        QVERIFY(!dm.RecordExists(QStringLiteral("select 1")));
        // The leading line end shows that the second message was appended after the first and did
        // not replace it.
        QVERIFY2(f.log().contains(QStringLiteral("\r\n[2017-07-01 08:00:00]  :获取数据失败！")), qPrintable(f.log()));
    }

    void unknownDriver()
    {
        Fixture f;
        f.settings("driver=oracle\r\n");
        Tdmdata dm(f.config);
        dm.DataModuleCreate();
        QVERIFY(!dm.ConnectOk);
        QCOMPARE(f.log(), QStringLiteral("[2017-07-01 08:00:00]  :连接数据库失败！Unknown database driver 'oracle' in system.ini "
                                         "(use sqlserver or sqlite)\r\n"));
    }

    // The server is refused at once (nothing listens on port 1), so the attempt ends well inside
    // its time-out.
    void unreachableServer()
    {
        Fixture f;
        // Chosen for its characters: ";" separates keywords, "}" closes a quoted value and so must
        // be doubled, and the last one must survive the code page on its way through system.ini.
        const QString password = QStringLiteral("p;w=d}x 密");
        f.settings("ServerName=127.0.0.1,1\r\nDataBase=zy_sos\r\nUserName=sa\r\nPassWord=" + codepage::toAnsi(password)
                   + "\r\ndriver=sqlserver\r\n");
        Tdmdata dm(f.config);
        dm.DataModuleCreate();
        QVERIFY(!dm.ConnectOk);
        QCOMPARE(dm.Password, password);
        // Quoted by the ODBC rules: the ";" cannot end the value and start another keyword.
        QVERIFY2(dm.ConnectionText.contains(QStringLiteral(";PWD={p;w=d}}x 密}")), qPrintable(dm.ConnectionText));
        QVERIFY(dm.ConnectionText.contains(QStringLiteral(";UID=sa;")));

        const QString log = f.log();
        const QString head = QStringLiteral("[2017-07-01 08:00:00]  :连接数据库失败！");
        QVERIFY2(log.startsWith(head), qPrintable(log));
        QVERIFY2(log.size() > head.size() + 2, qPrintable(log));  // the driver's message follows
        // Neither the password nor its keyword may reach the log, even if the driver's message
        // quotes the connection text.
        QVERIFY2(!log.contains(QStringLiteral("p;w")) && !log.contains(QStringLiteral("PWD")), qPrintable(log));

        QVERIFY(!dm.RecordExists(kLookup + QStringLiteral("'sp_x'")));
        QVERIFY(f.log().contains(QStringLiteral("]  :获取数据失败！")));
        QVERIFY(!f.log().contains(QStringLiteral("p;w")));
    }

    void settingsReadOnceAtCreation()
    {
        Fixture f;
        f.sqlite();
        Tdmdata dm(f.config);
        dm.DataModuleCreate();
        const QString text = dm.ConnectionText;

        // The editor saves other settings: this run goes on with the values read at creation.
        QStringList saved{QStringLiteral("srv2"), QStringLiteral("absent.db"), QStringLiteral("u2"), QStringLiteral("p2"),
                          QStringLiteral("1")};
        // The list is positional: the checks on the later module show the server at index 0 and
        // the password at index 3.
        f.config.WriteSettings(saved);
        QCOMPARE(dm.Database, QStringLiteral("zy_sos.db"));
        QCOMPARE(dm.ConnectionText, text);
        QVERIFY(dm.ConnectOk);
        QVERIFY(dm.RecordExists(kLookup + QStringLiteral("'sp_日结'")));
        // Checked after RecordExists, so a lookup that had used the newly saved name would be
        // noticed.
        QVERIFY(!QFile::exists(f.dir.file(QStringLiteral("absent.db"))));

        // A module created now reads them.
        Tdmdata later(f.config);
        later.DataModuleCreate();
        QCOMPARE(later.Server, QStringLiteral("srv2"));
        QCOMPARE(later.Password, QStringLiteral("p2"));
        QVERIFY(!later.ConnectOk);
    }

    void missingSettingsFileIsCreated()
    {
        Fixture f;
        Tdmdata dm(f.config);
        // No settings were written, so this call must create system.ini and supply the defaults.
        // It only loads: ConnectOk stays false because nothing has tried to connect.
        dm.LoadSettings();
        QVERIFY(QFile::exists(f.dir.file(QStringLiteral("system.ini"))));
        QCOMPARE(dm.Server, QStringLiteral("127.0.0.1"));
        QCOMPARE(dm.Database, QStringLiteral("zy_sos"));
        QCOMPARE(dm.User, QStringLiteral("sa"));
        QVERIFY(!dm.ConnectOk);
    }
};

QTEST_GUILESS_MAIN(TestTaskDataModule)
#include "tst_task_data_module.moc"
