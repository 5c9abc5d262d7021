// The bathsrv executable as an operator runs it: init-db and bill on a real application
// directory, checked from outside with the sqlite3 tool; bill at chosen wall-clock times
// through faketime.
#include "support/program_run.h"
#include "support/temp_app_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using bathsrv::test::TempAppDir;

namespace {

// BATHSRV_BINARY comes from the build and must be a string literal, because QStringLiteral pastes
// it into a UTF-16 literal at compile time.
const QString kBinary = QStringLiteral(BATHSRV_BINARY);
// Child processes get this as TZ. The expected rows hold local times as plain text, so without a
// fixed zone they would depend on the machine's own setting.
const QString kZone = QStringLiteral("Asia/Shanghai");
// The order counts: init-db is expected to report the tables in exactly this sequence, one line
// each. The demo test also uses the size of the list to skip those lines and reach the seeding
// report.
const QStringList kTables = {QStringLiteral("cm_zd_kdb"),  QStringLiteral("cm_zd_jfb"),   QStringLiteral("cm_zd_jffa"),
                             QStringLiteral("cm_zd_mxb"), QStringLiteral("ar_tasklist"), QStringLiteral("sys_netnode"),
                             QStringLiteral("sysobjects")};

using Run = bathsrv::test::ProgramRun;
using bathsrv::test::describe;

// Starts from the full system environment, so PATH and any sanitizer options reach the child, and
// then overrides the two settings that would make output vary between machines.
QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), kZone);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

// Starts a program, feeds it the whole input, closes its stdin and collects the result. The
// time-out applies separately to starting and to finishing, so a call can last longer than
// timeoutMs in the worst case.
Run run(const QString& program, const QStringList& arguments, const QString& workDir,
        const QProcessEnvironment& env = childEnvironment(), const QByteArray& input = {}, int timeoutMs = 120'000)
{
    Run r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    QElapsedTimer timer;
    timer.start();
    p.start(program, arguments);
    // A program that cannot be started yields a Run with just the error text filled in; the
    // callers' own checks then fail and print it through describe().
    if (!p.waitForStarted(timeoutMs)) {
        r.err = p.errorString();
        return r;
    }
    if (!input.isEmpty())
        p.write(input);
    // sqlite3 reads statements until end of input, so an open channel would leave it waiting until
    // the time-out. QProcess closes the channel after the pending bytes have been written, so the
    // input above is not cut short.
    p.closeWriteChannel();
    // This replaces the whole Run, so elapsedMs has to be set afterwards or it would be
    // overwritten.
    r = bathsrv::test::finishProgram(p, timeoutMs);
    r.elapsedMs = timer.elapsed();
    return r;
}

// The application directory is passed as an option placed before the command and is also the
// working directory. Tests that must not name a directory, such as usage(), call run() themselves.
Run runBathsrv(const QString& appDir, const QStringList& arguments)
{
    return run(kBinary, QStringList{QStringLiteral("--app-dir"), appDir} + arguments, appDir);
}

// Output lines without the line ends.
QStringList lines(const QString& text)
{
    // Splitting "a\nb\n" gives "a", "b" and an empty string; that last one is dropped. Empty text
    // gives an empty list, while a blank line inside the output is kept and would show up in a
    // comparison.
    QStringList out = text.split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// Looks at the database from a separate sqlite3 process on each call, so what it sees is what
// bathsrv really left in the file and not the state of a connection. The file name is relative,
// which is why the folder is kept and used as the working directory.
class SqliteTool {
public:
    explicit SqliteTool(QString dir) : m_dir(std::move(dir)) {}
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(); }

    // Runs the statements given on stdin; the output as text (fields joined by "|").
    QString operator()(const QString& sql, bool* ok = nullptr) const
    {
        // The line end added to the input lets a dot command such as ".tables" stand as a complete
        // line, just like a statement ending in a semicolon.
        const Run r = run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("zy_sos.db")}, m_dir,
                          childEnvironment(), sql.toUtf8() + '\n');
        // Any text on stderr counts as failure too, even with exit code 0, so a complaint from the
        // tool does not pass as an empty result.
        const bool good = r.finished && r.exitCode == 0 && r.err.isEmpty();
        if (!good)
            qWarning("sqlite3 failed on %s: %s", qPrintable(sql), qPrintable(describe(r)));
        // The flag is overwritten on each call, not accumulated. A caller that runs several
        // statements must check it after each one, or a later success hides an earlier failure.
        if (ok)
            *ok = good;
        // The output is returned even after a failure. Callers that pass no flag rely on their
        // comparison to fail, with the warning above as the explanation.
        return r.out;
    }

private:
    QString m_dir;
};

}  // namespace

// Qt Test runs initTestCase() first and then each other slot, pairing noDatabase() with its
// _data() table. The tests share no files: each makes its own temporary folder, so they can be run
// singly or in another order.
class TestBathsrvCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A missing bathsrv binary is a failure, since there would be nothing to test. A missing
    // sqlite3 tool skips the whole class instead, because a skip here stops Qt Test from running
    // the remaining slots.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(kBinary), qPrintable(kBinary));
        if (!SqliteTool::available())
            QSKIP("the sqlite3 command-line tool is not installed");
    }

    void initDbCreatesTheSchema()
    {
        TempAppDir dir;
        QVERIFY(dir.isValid());
        dir.writeSqliteSettings();

        const Run first = runBathsrv(dir.path(), {QStringLiteral("init-db")});
        QVERIFY2(first.finished && first.exitCode == 0, qPrintable(describe(first)));
        QVERIFY(QFile::exists(dir.file(QStringLiteral("zy_sos.db"))));
        QStringList created;
        for (const QString& table : kTables)
            created << QStringLiteral("created table ") + table;
        // The whole output is compared, so an extra line, a missing table or a different order
        // fails.
        QCOMPARE(lines(first.out), created);

        const SqliteTool sqlite(dir.path());
        bool ok = false;
        // The .tables command pads names into columns whose layout depends on their widths.
        // Splitting at runs of white space and sorting both sides removes that layout from the
        // comparison.
        QStringList seen = sqlite(QStringLiteral(".tables"), &ok).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                         Qt::SkipEmptyParts);
        QVERIFY(ok);
        seen.sort();
        QStringList expected = kTables;
        expected.sort();
        QCOMPARE(seen, expected);

        QStringList columns;
        // Each table_info row begins with the column's index and name, for example "0|LSID|...".
        // Section 1 is therefore the name, and the rows come in the order the columns were
        // declared.
        for (const QString& row : lines(sqlite(QStringLiteral("pragma table_info(cm_zd_jfb);"), &ok)))
            columns << row.section(QLatin1Char('|'), 1, 1);
        QVERIFY(ok);
        QCOMPARE(columns, (QStringList{QStringLiteral("LSID"), QStringLiteral("kd_code"), QStringLiteral("jf_faname"),
                                       QStringLiteral("cp_bmcode"), QStringLiteral("jf_ksjztime"),
                                       QStringLiteral("jf_zhjztime"), QStringLiteral("jf_zt"),
                                       QStringLiteral("jf_mdflag"), QStringLiteral("jf_mdtime")}));

        // A second run finds everything there and changes nothing, rows included.
        sqlite(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('K001',0);"), &ok);
        QVERIFY(ok);
        // The schema text serves as the reference for the second run. The check after it makes
        // sure that it is real: two failed queries would both return empty text and compare as
        // equal.
        const QString schemaBefore = sqlite(QStringLiteral(".schema"));
        QVERIFY(schemaBefore.contains(QLatin1String("cm_zd_jfb")));
        const Run second = runBathsrv(dir.path(), {QStringLiteral("init-db")});
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(describe(second)));
        QStringList existing;
        for (const QString& table : kTables)
            existing << QStringLiteral("table ") + table + QStringLiteral(" already exists");
        QCOMPARE(lines(second.out), existing);
        QCOMPARE(sqlite(QStringLiteral(".schema")), schemaBefore);
        QCOMPARE(sqlite(QStringLiteral("select kd_code from cm_zd_kdb;")), QStringLiteral("K001\n"));
    }

    void noDatabase_data()
    {
        // Three commands times three broken settings give nine rows. Each row states the exact
        // stdout and a fragment that stderr must contain; an empty fragment matches any stderr, so
        // the "server refuses" rows leave that text open.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("ini");  // empty: no system.ini
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("errHolds");
        // The server name uses the "host,port" form and points at port 1 of the local machine,
        // where normally nothing listens, so the connection is turned down at once instead of
        // waiting for a remote host.
        const QByteArray refused = "[SETTING]\r\ndriver=sqlserver\r\nservername=127.0.0.1,1\r\ndatabase=zy_sos\r\n"
                                   "username=sa\r\npassword=pw\r\n";
        // preview reaches the database by the same road, then only reads.
        for (const char* command : {"bill", "init-db", "preview K001"}) {
            QTest::addRow("%s, server refuses", command)
                << QString::fromLatin1(command) << refused << QStringLiteral("连接SQL服务器失败!\n") << QString();
            QTest::addRow("%s, no system.ini", command) << QString::fromLatin1(command) << QByteArray()
                                                        << QStringLiteral("系统配置文件丢失或已破坏！\n")
                                                        << QStringLiteral("系统配置文件丢失或已破坏！");
            // SQLite creates a missing database file but not a missing directory. The path through
            // no/such/dir therefore makes opening fail, where a plain missing file name could
            // simply have been created.
            QTest::addRow("%s, sqlite file missing", command)
                << QString::fromLatin1(command) << QByteArray("[SETTING]\r\ndriver=sqlite\r\ndatabase=no/such/dir/x.db\r\n")
                << QStringLiteral("连接SQL服务器失败!\n") << QStringLiteral("unable to open");
        }
    }
    void noDatabase()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, ini);
        QFETCH(QString, out);
        QFETCH(QString, errHolds);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The file object lives just in this block, so its destructor flushes and closes
        // system.ini before the program starts and reads it.
        if (!ini.isEmpty()) {
            QFile f(dir.filePath(QStringLiteral("system.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        // "preview K001" becomes two arguments here, while the one-word commands stay a single
        // one.
        const Run r = runBathsrv(dir.path(), command.split(QLatin1Char(' ')));
        QVERIFY2(r.finished, qPrintable(describe(r)));
        QVERIFY2(r.elapsedMs < 15'000, qPrintable(describe(r)));  // shows only that it does not hang
        // Exit code 3 stands for a database that cannot be reached, whichever command was given.
        // It differs from the 1 and 2 that previewAndTryPlan() expects for refused requests and
        // wrong arguments.
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.out, out);
        QVERIFY2(r.err.contains(errHolds), qPrintable(r.err));
        // Nothing was created: no database file appears in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 ini.isEmpty() ? QStringList() : QStringList{QStringLiteral("system.ini")});
    }

    // Runs without --app-dir in an empty folder, so neither help nor a usage error may depend on
    // settings. A usage error goes to stderr alone, with exit code 2, leaving stdout empty for
    // callers that read it.
    void usage()
    {
        QTemporaryDir dir;
        const Run help = run(kBinary, {QStringLiteral("--help")}, dir.path());
        QVERIFY2(help.finished && help.exitCode == 0, qPrintable(describe(help)));
        QVERIFY(help.out.contains(QLatin1String("init-db")));

        const Run unknown = run(kBinary, {QStringLiteral("frobnicate")}, dir.path());
        QVERIFY2(unknown.finished && unknown.exitCode == 2, qPrintable(describe(unknown)));
        QVERIFY(unknown.err.contains(QLatin1String("frobnicate")));
        QVERIFY(unknown.out.isEmpty());
    }

    // Bills the same open segment at three instants to show that charging is incremental: each run
    // is a new process and picks up from the times and rows the previous one stored.
    void billsAnHourPlanOverTime()
    {
        const QString faketime = QStandardPaths::findExecutable(QStringLiteral("faketime"));
        // Unlike sqlite3, a missing faketime is a failure and not a skip, so the timed tests
        // cannot drop out unnoticed.
        QVERIFY2(!faketime.isEmpty(), "faketime is not installed");
        TempAppDir dir;
        QVERIFY(dir.isValid());
        dir.writeSqliteSettings();
        const Run init = runBathsrv(dir.path(), {QStringLiteral("init-db")});
        QVERIFY2(init.finished && init.exitCode == 0, qPrintable(describe(init)));

        const SqliteTool sqlite(dir.path());
        bool ok = false;
        // The plan charges 100 for the first 2 hours and 40 for each further hour. The segment's
        // start and its charged-up-to time are both 14:00:00, which means that nothing has been
        // billed yet.
        sqlite(QStringLiteral(
                   "insert into cm_zd_jffa (fa_name,fa_type,fa_dw,fa_xmcode,fa_xmname,fa_cscode,fa_csname,"
                   "jb_jbzc,jb_jbjg,jb_jzzc,jb_jzjg,jb_jzzcfz1,jb_jzzcfz2,jb_bjflag,jb_bjffz,jb_mdflag,jb_mdjf,"
                   "jb_mdjf2,cs_csjflag,cs_csbzflag) "
                   "values ('A',0,'小时','JB','基本','JZ','加时',2,100,1,40,10,30,0,0,0,0,0,0,0);\n"
                   "insert into cm_zd_kdb (kd_code,kd_status) values ('K001',0);\n"
                   "insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime) "
                   "values ('K001','A','BM1','2026-12-13 14:00:00','2026-12-13 14:00:00');"),
               &ok);
        QVERIFY(ok);

        // A sanitized build insists on its runtime coming first among the loaded libraries;
        // faketime preloads its own ahead of it, so that one check is switched off (leak
        // checking stays on). Only the wall clock is faked, and frozen ("-f" without "@"), so a
        // slow start on a busy machine cannot move the billing instant; bill runs no event loop,
        // so a frozen clock cannot stall it. Waits and time-outs keep real time.
        QProcessEnvironment env = childEnvironment();
        // Options already set for the sanitizer are kept and the new one is joined with a colon:
        // "detect_leaks=1" becomes "detect_leaks=1:verify_asan_link_order=0". An empty value gets
        // no leading colon.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        // Returns a plain bool so that each call can stand in a QVERIFY; the reason for a failure
        // goes into the warning, because the Run itself is not handed back.
        auto billAt = [&](const QString& now) {
            const Run r = run(faketime,
                              {QStringLiteral("-f"), now, kBinary, QStringLiteral("--app-dir"), dir.path(),
                               QStringLiteral("bill")},
                              dir.path(), env);
            if (!r.finished || r.exitCode != 0)
                qWarning("bill at %s: %s", qPrintable(now), qPrintable(describe(r)));
            return r.finished && r.exitCode == 0;
        };
        // Formatting the amounts with two decimals in SQL makes the expected text independent of
        // how the numbers are stored, and ordering by LSID keeps the rows in the order they were
        // added.
        const QString detail = QStringLiteral(
            "select xm_code, printf('%.2f',xf_number), printf('%.2f',xf_price), printf('%.2f',xf_money), jf_kssj, "
            "jf_jssj, jf_faid, kd_code, cp_bmcode from cm_zd_mxb order by LSID;");
        const QString segment = QStringLiteral("select jf_zhjztime, jf_zt from cm_zd_jfb;");
        const QString basic =
            QStringLiteral("JB|1.00|100.00|100.00|2026-12-13 14:00:00|2026-12-13 16:00:00|1|K001|BM1");

        // Time is charged in advance: 30 seconds into the segment the full 2 hours are billed, and
        // the charged-up-to time moves to 16:00:00, ahead of the clock.
        QVERIFY(billAt(QStringLiteral("2026-12-13 14:00:30")));
        QCOMPARE(lines(sqlite(detail)), QStringList{basic});
        QCOMPARE(sqlite(segment), QStringLiteral("2026-12-13 16:00:00|0\n"));
        // The charge carries the faked instant: the child really billed at that time.
        QCOMPARE(sqlite(QStringLiteral("select ld_time from cm_zd_mxb;")), QStringLiteral("2026-12-13 14:00:30\n"));

        // At 16:11:20 the advance has run out by 11 minutes and 20 seconds. The plan has 10 and 30
        // in its two threshold columns, and the result is half a step: 0.50 × 40.00 = 20.00,
        // charged up to 16:30:00.
        QVERIFY(billAt(QStringLiteral("2026-12-13 16:11:20")));
        QCOMPARE(lines(sqlite(detail)),
                 (QStringList{basic, QStringLiteral("JZ|0.50|40.00|20.00|2026-12-13 16:00:00|2026-12-13 16:30:00|1|K001|BM1")}));
        QCOMPARE(sqlite(segment), QStringLiteral("2026-12-13 16:30:00|0\n"));

        // At 16:41:20 the half step grows into a whole one within the same row: 1.00 × 40.00, up
        // to 17:00:00. A third row, or a sum of 60.00 for that hour, would mean that the half was
        // charged twice.
        QVERIFY(billAt(QStringLiteral("2026-12-13 16:41:20")));
        QCOMPARE(lines(sqlite(detail)),
                 (QStringList{basic, QStringLiteral("JZ|1.00|40.00|40.00|2026-12-13 16:00:00|2026-12-13 17:00:00|1|K001|BM1")}));
        QCOMPARE(sqlite(segment), QStringLiteral("2026-12-13 17:00:00|0\n"));
    }

    // preview and try-plan as an operator runs them: the report on stdout, the database as it
    // was, a plans file tried without any database, and the refusals with their exit codes.
    void previewAndTryPlan()
    {
        TempAppDir dir;
        QVERIFY(dir.isValid());
        dir.writeSqliteSettings();
        const Run init = runBathsrv(dir.path(), {QStringLiteral("init-db")});
        QVERIFY2(init.finished && init.exitCode == 0, qPrintable(describe(init)));
        const SqliteTool sqlite(dir.path());
        bool ok = false;
        // This plan leaves out the flag columns that the billing test fills in, so they take
        // whatever the created schema gives by default. K002 has status 1 and exists for the
        // refusal of a settled bill further down.
        sqlite(QStringLiteral(
                   "insert into cm_zd_jffa (fa_name,fa_type,fa_dw,fa_xmcode,fa_xmname,fa_cscode,fa_csname,"
                   "jb_jbzc,jb_jbjg,jb_jzzc,jb_jzjg,jb_jzzcfz1,jb_jzzcfz2) "
                   "values ('A',0,'小时','JB','基本','JZ','加时',2,100,1,40,10,30);\n"
                   "insert into cm_zd_kdb (kd_code,kd_status) values ('K001',0);\n"
                   "insert into cm_zd_kdb (kd_code,kd_status) values ('K002',1);\n"
                   "insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime) "
                   "values ('K001','A','BM1','2026-12-13 14:00:00','2026-12-13 14:00:00');"),
               &ok);
        QVERIFY(ok);
        // These are the two tables that billing changes. Comparing a full dump before and after
        // shows that preview and try-plan write neither charges nor a new charged-up-to time.
        const QString everything = QStringLiteral("select * from cm_zd_jfb; select * from cm_zd_mxb;");
        const QString before = sqlite(everything);

        const Run preview = runBathsrv(dir.path(), {QStringLiteral("preview"), QStringLiteral("K001"), QStringLiteral("--at"),
                                                    QStringLiteral("2026-12-13 14:00:30")});
        QVERIFY2(preview.finished && preview.exitCode == 0, qPrintable(describe(preview)));
        // The report is compared as a whole because operators read it as it stands. The charge
        // equals the one that bill makes at the same instant in billsAnHourPlanOverTime(): 100.00
        // for 14:00 to 16:00.
        QCOMPARE(preview.out,
                 QStringLiteral("账单 K001，按 2026-12-13 14:00:30 计费\n"
                                "计费段 1：方案“A”，2026-12-13 14:00:00 起，已计费到 2026-12-13 14:00:00\n"
                                "计费段 1：基本时段，提前计费：2026-12-13 14:00:00 至 2026-12-13 16:00:00\n"
                                "  新增 JB 基本 1.00 × 100.00 = 100.00，2026-12-13 14:00:00 至 2026-12-13 16:00:00\n"
                                "计费明细：\n"
                                "  计费段 1  JB 基本 1.00 × 100.00 = 100.00，2026-12-13 14:00:00 至 2026-12-13 16:00:00\n"
                                "计时费用：此前 0.00，计费后 100.00\n"));
        QCOMPARE(sqlite(everything), before);

        const Run json = runBathsrv(dir.path(), {QStringLiteral("preview"), QStringLiteral("K001"), QStringLiteral("--at"),
                                                 QStringLiteral("2026-12-13 14:00:30"), QStringLiteral("--json")});
        QVERIFY2(json.finished && json.exitCode == 0, qPrintable(describe(json)));
        // Broken JSON gives an empty object and a missing entry an undefined value, so the
        // comparisons below fail instead of crashing. Since toString() returns an empty string for
        // a JSON number, they also require the total to be sent as text.
        const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(object.value(QStringLiteral("total_after")).toString(), QStringLiteral("100.00"));
        QCOMPARE(object.value(QStringLiteral("entries")).toArray().at(0).toObject().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("basic"));

        // Simulates a whole stay under the stored plan A: 100.00 for the first 2 hours plus 20.00
        // for the half step begun at 16:00 makes 120.00. The total stands on the last line.
        const Run trial = runBathsrv(dir.path(), {QStringLiteral("try-plan"), QStringLiteral("A"), QStringLiteral("--from"),
                                                  QStringLiteral("2026-12-13 14:00:00"), QStringLiteral("--to"),
                                                  QStringLiteral("2026-12-13 16:11:20")});
        QVERIFY2(trial.finished && trial.exitCode == 0, qPrintable(describe(trial)));
        QCOMPARE(lines(trial.out).last(), QStringLiteral("2026-12-13 16:11:20 结账，计时费用合计 120.00"));
        QCOMPARE(sqlite(everything), before);

        // A plan that is not saved anywhere, tried in a folder without system.ini.
        QTemporaryDir bare;
        QFile plans(bare.filePath(QStringLiteral("plans.json")));
        QVERIFY(plans.open(QIODevice::WriteOnly));
        plans.write(R"([{"fa_name": "新方案", "fa_dw": "分钟", "fa_xmcode": "QP", "fa_xmname": "棋牌",
                         "jb_jbzc": 60, "jb_jbjg": 50, "jb_jzzc": 15, "jb_jzjg": 10}])");
        // Closing flushes the plans to disk; the object stays in scope, so without this the child
        // could read an empty or partial file.
        plans.close();
        const Run fromFile = runBathsrv(bare.path(), {QStringLiteral("try-plan"), QStringLiteral("新方案"),
                                                      QStringLiteral("--plans"), plans.fileName(), QStringLiteral("--from"),
                                                      QStringLiteral("2026-12-13 10:00:00"), QStringLiteral("--to"),
                                                      QStringLiteral("2026-12-13 10:30:00")});
        QVERIFY2(fromFile.finished && fromFile.exitCode == 0, qPrintable(describe(fromFile)));
        // Half an hour lies inside the plan's basic period of 60 minutes, which is charged as a
        // whole: 50.00.
        QCOMPARE(lines(fromFile.out).last(), QStringLiteral("2026-12-13 10:30:00 结账，计时费用合计 50.00"));

        // One refused call with its exit code and complete stdout. Code 1 means a well-formed
        // request that cannot be met, explained on stdout; code 2 means wrong arguments, with
        // nothing on stdout.
        struct Refusal {
            QStringList arguments;
            int exitCode;
            QString out;
        };
        // The cases with code 2 cover an unreadable time, a missing bill number, a missing --to,
        // and --at given to bill, which charges by the system clock and takes no instant from the
        // command line.
        const Refusal refusals[] = {
            {{QStringLiteral("preview"), QStringLiteral("K404")}, 1, QStringLiteral("没有账单 K404\n")},
            {{QStringLiteral("preview"), QStringLiteral("K002")}, 1, QStringLiteral("账单 K002 已结账，不再计费\n")},
            {{QStringLiteral("preview"), QStringLiteral("K001"), QStringLiteral("--at"), QStringLiteral("tomorrow")}, 2, {}},
            {{QStringLiteral("preview")}, 2, {}},
            {{QStringLiteral("try-plan"), QStringLiteral("A"), QStringLiteral("--from"), QStringLiteral("2026-12-13 14:00:00")}, 2, {}},
            {{QStringLiteral("try-plan"), QStringLiteral("Z"), QStringLiteral("--from"), QStringLiteral("2026-12-13 14:00:00"),
              QStringLiteral("--to"), QStringLiteral("2026-12-13 15:00:00")}, 1, QStringLiteral("没有计费方案“Z”\n")},
            {{QStringLiteral("bill"), QStringLiteral("--at"), QStringLiteral("2026-12-13 14:00:00")}, 2, {}},
        };
        for (const Refusal& refusal : refusals) {
            const Run r = runBathsrv(dir.path(), refusal.arguments);
            QVERIFY2(r.finished && r.exitCode == refusal.exitCode, qPrintable(refusal.arguments.join(u' ') + describe(r)));
            QCOMPARE(r.out, refusal.out);
        }
        QCOMPARE(sqlite(everything), before);
    }

    // init-db --demo on a new database, then bill at chosen instants: every open demonstration
    // bill is charged by its plan, the settled bill's segment goes, and the buyout hands over to
    // its follow-up plan.
    void demoDatabaseIsSeededOnceAndBilled()
    {
        const QString faketime = QStandardPaths::findExecutable(QStringLiteral("faketime"));
        QVERIFY2(!faketime.isEmpty(), "faketime is not installed");
        TempAppDir dir;
        QVERIFY(dir.isValid());
        dir.writeSqliteSettings();

        QProcessEnvironment env = childEnvironment();
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        // Works like billAt() above but takes any arguments and returns the full Run, because the
        // seeding calls are also judged by their output.
        auto at = [&](const QString& now, const QStringList& arguments) {
            return run(faketime, QStringList{QStringLiteral("-f"), now, kBinary, QStringLiteral("--app-dir"), dir.path()} +
                                     arguments,
                       dir.path(), env);
        };

        // Seeding runs under the frozen clock as well, so the demonstration data and the charges
        // that follow can be compared with fixed text.
        const Run seeded = at(QStringLiteral("2026-12-13 15:00:00"), {QStringLiteral("init-db"), QStringLiteral("--demo")});
        QVERIFY2(seeded.finished && seeded.exitCode == 0, qPrintable(describe(seeded)));
        // The first lines report the created tables and are skipped by count. There is one segment
        // more than there are bills; the charges below show bill 06 with two that overlap, a room
        // and a card table.
        QCOMPARE(lines(seeded.out).mid(kTables.size()),
                 (QStringList{QStringLiteral("demo data: 6 billing plans, 7 bills (6 open) with 8 segments, 3 workstations"),
                              QStringLiteral("demo data: 3 stored procedures, 1 scheduled task")}));

        const SqliteTool sqlite(dir.path());
        const QString everything = QStringLiteral(
            "select * from cm_zd_jffa; select * from cm_zd_kdb; select * from cm_zd_jfb; select * from sys_netnode; "
            "select * from sysobjects; select * from ar_tasklist;");
        const QString before = sqlite(everything);
        // The task's name and procedure are compared exactly, but of taskID just the length, so
        // its value may differ from one seeding to the next.
        QCOMPARE(sqlite(QStringLiteral("select taskname, taskproc, length(taskID) from ar_tasklist;")),
                 QStringLiteral("清理已结账单计费段|sp_clear_settled_segments|36\n"));

        // The second seeding runs an hour later on purpose. It must find the billing plans and
        // leave the data alone; the dump covers the plans, bills, segments, workstations,
        // procedures and tasks.
        const Run again = at(QStringLiteral("2026-12-13 16:00:00"), {QStringLiteral("init-db"), QStringLiteral("--demo")});
        QVERIFY2(again.finished && again.exitCode == 0, qPrintable(describe(again)));
        QCOMPARE(lines(again.out).last(), QStringLiteral("demo data not added: the database already holds billing plans"));
        QCOMPARE(sqlite(everything), before);

        // Bill numbers are cut to what follows their tenth character, here the two digits that
        // tell the bills apart. Sorting by bill before LSID groups a bill's charges, wherever they
        // were added in the table.
        const QString detail = QStringLiteral(
            "select substr(kd_code,11), xm_code, printf('%.2f',xf_number), printf('%.2f',xf_money), jf_kssj, jf_jssj, "
            "cp_bmcode from cm_zd_mxb order by kd_code, LSID;");
        const Run first = at(QStringLiteral("2026-12-13 15:00:30"), {QStringLiteral("bill")});
        QVERIFY2(first.finished && first.exitCode == 0, qPrintable(describe(first)));
        // Bill 01 shows the steps: 2 hours for 100.00 reach 14:45:00, and a half step for 20.00
        // then covers 15:00:30. Bill 02 does the same in minutes, 60 for 50.00 and then 15 for
        // 10.00, up to 15:05:00.
        const QStringList charged = {
            QStringLiteral("01|BF01|1.00|100.00|2026-12-13 12:45:00|2026-12-13 14:45:00|牡丹厅"),
            QStringLiteral("01|BF02|0.50|20.00|2026-12-13 14:45:00|2026-12-13 15:15:00|牡丹厅"),
            QStringLiteral("02|QP01|1.00|50.00|2026-12-13 13:50:00|2026-12-13 14:50:00|棋牌3号"),
            QStringLiteral("02|QP02|1.00|10.00|2026-12-13 14:50:00|2026-12-13 15:05:00|棋牌3号"),
            QStringLiteral("03|ZY03|1.00|168.00|2026-12-13 09:40:00|2026-12-13 14:40:00|足浴8号"),
            QStringLiteral("04|KF01|1.00|88.00|2026-12-13 12:00:00|2026-12-13 15:00:00|客房1208"),
            QStringLiteral("05|KF03|1.00|168.00|2026-12-13 14:00:00|2026-12-14 02:00:00|客房1306"),
            QStringLiteral("06|BF01|1.00|100.00|2026-12-13 14:20:00|2026-12-13 16:20:00|芙蓉厅"),
            QStringLiteral("06|QP01|1.00|50.00|2026-12-13 14:35:00|2026-12-13 15:35:00|芙蓉厅"),
        };
        QCOMPARE(lines(sqlite(detail)), charged);
        QCOMPARE(sqlite(QStringLiteral("select count(*) from cm_zd_jfb where kd_code like '%00';")), QStringLiteral("0\n"));

        // The bought-out foot bath goes on under its follow-up plan from the end of the buyout.
        const Run second = at(QStringLiteral("2026-12-13 15:01:10"), {QStringLiteral("bill")});
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(describe(second)));
        QStringList withFollowUp = charged;
        // Index 5 follows the two rows of bill 01, the two of bill 02 and the buyout of bill 03.
        // The new row is the youngest in the table but sorts there because the query orders by
        // bill first.
        withFollowUp.insert(5, QStringLiteral("03|ZY04|1.00|30.00|2026-12-13 14:40:00|2026-12-13 15:40:00|足浴8号"));
        QCOMPARE(lines(sqlite(detail)), withFollowUp);
        // The handover leaves two segments: the buyout with jf_zt 1, and the follow-up with jf_zt
        // 0, starting at 14:40:00, exactly where the buyout's charge ended, so no time is lost or
        // charged twice.
        QCOMPARE(sqlite(QStringLiteral("select jf_faname, jf_ksjztime, jf_zt from cm_zd_jfb where kd_code like '%03' "
                                       "order by LSID;")),
                 QStringLiteral("足浴买断|2026-12-13 09:40:00|1\n足浴续钟|2026-12-13 14:40:00|0\n"));
    }
};

// The guiless main creates a core application, so the test needs no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBathsrvCli)
#include "tst_bathsrv_cli.moc"
