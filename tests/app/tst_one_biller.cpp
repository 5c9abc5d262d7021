// Two billers on one database, as businesses get them without trying: two `bathsrv bill` started
// at the same instant, and two headless services on one embedded database. Real processes on a
// real SQLite file, read from outside with the sqlite3 tool; the clocks faked with libfaketime.
#include "support/program_run.h"
#include "support/stamped_process.h"
#include "support/temp_app_dir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <QSysInfo>
#include <QUdpSocket>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>

#include <sys/types.h>

using bathsrv::test::StampedLine;
using bathsrv::test::StampedProcess;
using bathsrv::test::TempAppDir;

namespace {

const QString kBinary = QStringLiteral(BATHSRV_BINARY);
constexpr int kWaitMs = 120'000;
// The exit code of `bill` when another process bills the database.
constexpr int kExitBillingHeld = 5;

using Run = bathsrv::test::ProgramRun;
using bathsrv::test::describe;

// A clock frozen at `now` ("yyyy-MM-dd hh:mm:ss", the tests' time zone).
QProcessEnvironment frozenAt(const QString& now)
{
    QProcessEnvironment env = bathsrv::test::programEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), bathsrv::test::fakeTimeLibrary());
    env.insert(QStringLiteral("FAKETIME"), now);
    return env;
}

Run finish(QProcess& p) { return bathsrv::test::finishProgram(p, kWaitMs); }

std::unique_ptr<QProcess> start(const QString& appDir, const QStringList& arguments, const QProcessEnvironment& env)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(appDir);
    p->start(kBinary, QStringList{QStringLiteral("--app-dir"), appDir} + arguments);
    return p;
}

Run runAt(const QString& now, const QString& appDir, const QStringList& arguments)
{
    auto p = start(appDir, arguments, frozenAt(now));
    return finish(*p);
}

// The sqlite3 tool on the database file: the rows as text, fields joined by "|".
QString sqlite(const QString& database, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database});
    p.write(sql.toUtf8() + '\n');
    p.closeWriteChannel();
    const Run r = finish(p);
    if (!r.finished || r.exitCode != 0 || !r.err.isEmpty())
        qWarning("sqlite3 failed on %s: %s", qPrintable(sql), qPrintable(describe(r)));
    return r.out;
}

QStringList lines(const QString& text)
{
    QStringList out = text.split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

const QString kDetail = QStringLiteral(
    "select substr(kd_code,11), xm_code, printf('%.2f',xf_number), printf('%.2f',xf_money), jf_kssj, jf_jssj, "
    "cp_bmcode from cm_zd_mxb order by kd_code, LSID;");
const QString kSegments = QStringLiteral(
    "select substr(kd_code,11), jf_faname, jf_ksjztime, jf_zhjztime, jf_zt from cm_zd_jfb order by kd_code, LSID;");

// The demonstration bills seeded at 15:00:00 and billed once at 15:00:30: basic periods, a half
// increment in advance, a minute plan, a buyout, an overnight room.
const QStringList kAfterOnePass = {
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

// A second pass, at 15:00:30 or 15:01:10, finds the bought-out foot bath due for its follow-up
// plan, charged from the end of the buyout; nothing else is due, and later passes until 15:05
// change nothing.
const QStringList kAfterTwoPasses = {
    QStringLiteral("01|BF01|1.00|100.00|2026-12-13 12:45:00|2026-12-13 14:45:00|牡丹厅"),
    QStringLiteral("01|BF02|0.50|20.00|2026-12-13 14:45:00|2026-12-13 15:15:00|牡丹厅"),
    QStringLiteral("02|QP01|1.00|50.00|2026-12-13 13:50:00|2026-12-13 14:50:00|棋牌3号"),
    QStringLiteral("02|QP02|1.00|10.00|2026-12-13 14:50:00|2026-12-13 15:05:00|棋牌3号"),
    QStringLiteral("03|ZY03|1.00|168.00|2026-12-13 09:40:00|2026-12-13 14:40:00|足浴8号"),
    QStringLiteral("03|ZY04|1.00|30.00|2026-12-13 14:40:00|2026-12-13 15:40:00|足浴8号"),
    QStringLiteral("04|KF01|1.00|88.00|2026-12-13 12:00:00|2026-12-13 15:00:00|客房1208"),
    QStringLiteral("05|KF03|1.00|168.00|2026-12-13 14:00:00|2026-12-14 02:00:00|客房1306"),
    QStringLiteral("06|BF01|1.00|100.00|2026-12-13 14:20:00|2026-12-13 16:20:00|芙蓉厅"),
    QStringLiteral("06|QP01|1.00|50.00|2026-12-13 14:35:00|2026-12-13 15:35:00|芙蓉厅"),
};

const QStringList kSegmentsAfterTwoPasses = {
    QStringLiteral("01|包房计时|2026-12-13 12:45:00|2026-12-13 15:15:00|0"),
    QStringLiteral("02|棋牌计时|2026-12-13 13:50:00|2026-12-13 15:05:00|0"),
    QStringLiteral("03|足浴买断|2026-12-13 09:40:00|2026-12-13 14:40:00|1"),
    QStringLiteral("03|足浴续钟|2026-12-13 14:40:00|2026-12-13 15:40:00|0"),
    QStringLiteral("04|客房钟点|2026-12-13 12:00:00|2026-12-13 15:00:00|0"),
    QStringLiteral("05|客房过夜|2026-12-13 14:00:00|2026-12-14 02:00:00|0"),
    QStringLiteral("06|包房计时|2026-12-13 14:20:00|2026-12-13 16:20:00|0"),
    QStringLiteral("06|棋牌计时|2026-12-13 14:35:00|2026-12-13 15:35:00|0"),
};



// What one unit of each demonstration item covers and costs, from the demonstration plans: a
// basic period, an increment, a buyout.
struct ItemUnit {
    qint64 minutes;
    qint64 priceCents;
};
const std::map<QString, ItemUnit> kDemoItems = {
    {QStringLiteral("BF01"), {120, 10000}}, {QStringLiteral("BF02"), {60, 4000}},
    {QStringLiteral("QP01"), {60, 5000}},   {QStringLiteral("QP02"), {15, 1000}},
    {QStringLiteral("ZY03"), {300, 16800}}, {QStringLiteral("ZY04"), {60, 3000}},
    {QStringLiteral("KF01"), {180, 8800}},  {QStringLiteral("KF02"), {60, 2500}},
    {QStringLiteral("KF03"), {720, 16800}},
};

qint64 cents(const QString& amount)
{
    return qRound64(amount.toDouble() * 100);
}

QDateTime stamp(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Whatever schedule of passes billed the demonstration database, one biller leaves every open
// segment's detail lines end to end from its start to the time it is billed up to, each line's
// quantity covering exactly its span and its money the quantity at the item's price. A second
// biller's charge shows as a quantity beyond its span or as spans that overlap; a lost one as a
// gap. Returns what breaks that, nothing when the bills are right.
QStringList chargeFaults(const QString& database)
{
    QStringList faults;
    const QStringList segments = lines(sqlite(database, QStringLiteral(
        "select LSID, jf_ksjztime, jf_zhjztime from cm_zd_jfb order by LSID;")));
    const QStringList detail = lines(sqlite(database, QStringLiteral(
        "select jf_faid, xm_code, printf('%.2f',xf_number), printf('%.2f',xf_money), jf_kssj, jf_jssj "
        "from cm_zd_mxb where jf_faid in (select LSID from cm_zd_jfb) order by jf_faid, jf_kssj, LSID;")));
    for (const QString& segment : segments) {
        const QStringList s = segment.split(QLatin1Char('|'));
        QDateTime reached = stamp(s.at(1));
        for (const QString& line : detail) {
            const QStringList l = line.split(QLatin1Char('|'));
            if (l.at(0) != s.at(0))
                continue;
            const auto item = kDemoItems.find(l.at(1));
            if (item == kDemoItems.end()) {
                faults << QStringLiteral("unknown item: ") + line;
                continue;
            }
            const QDateTime start = stamp(l.at(4));
            const QDateTime end = stamp(l.at(5));
            if (start != reached)
                faults << QStringLiteral("segment %1 billed to %2, next line: %3").arg(s.at(0), reached.toString(Qt::ISODate), line);
            const qint64 spanMinutes = start.secsTo(end) / 60;
            if (cents(l.at(2)) * item->second.minutes != spanMinutes * 100)
                faults << QStringLiteral("quantity beside its span: ") + line;
            if (cents(l.at(2)) * item->second.priceCents != cents(l.at(3)) * 100)
                faults << QStringLiteral("money beside its quantity: ") + line;
            reached = end;
        }
        if (reached != stamp(s.at(2)))
            faults << QStringLiteral("segment %1 billed up to %2, its lines reach %3")
                          .arg(s.at(0), s.at(2), reached.toString(Qt::ISODate));
    }
    return faults;
}

const QString kTookOver = QStringLiteral("原计费进程已不再计费，本程序接管此数据库的自动计费。");

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

// A headless service of its own (folder, discovery port, instance slot) on the database file
// `database`, its clock 20 times as fast from the demonstration afternoon.
struct Service {
    Service(const QString& database)
        : slot(QStringLiteral("bathsrv-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        dir.write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=sqlite\r\ndatabase=" + database.toUtf8()
                                                    + "\r\nudpport=" + QByteArray::number(freeUdpPort()) + "\r\n");
        QProcessEnvironment env = bathsrv::test::programEnvironment(20, bathsrv::test::demoAfternoon());
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"), slot);
        process = std::make_unique<StampedProcess>(
            kBinary, QStringList{QStringLiteral("--headless"), QStringLiteral("--app-dir"), dir.path()}, env, dir.path());
    }
    bool logged(const QString& line, int timeoutMs = kWaitMs)
    {
        return process->waitFor([&line](const QList<StampedLine>& lines) {
            return std::any_of(lines.begin(), lines.end(), [&line](const StampedLine& l) { return l.text.contains(line); });
        }, timeoutMs);
    }
    // `bathsrv status --json` asked of this service.
    QJsonObject status() const
    {
        QProcessEnvironment env = bathsrv::test::programEnvironment();
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"), slot);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kBinary, {QStringLiteral("status"), QStringLiteral("--json")});
        const Run r = finish(p);
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }
    QString billingRole() const
    {
        return status().value(QStringLiteral("billing")).toObject().value(QStringLiteral("role")).toString();
    }

    TempAppDir dir;
    QString slot;
    std::unique_ptr<StampedProcess> process;
};

}  // namespace

class TestOneBiller : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(kBinary), qPrintable(kBinary));
        QVERIFY2(!bathsrv::test::fakeTimeLibrary().isEmpty(), "faketime is not installed");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(), "sqlite3 is not installed");
    }

    // Two `bill` started together, round after round, on a fresh demonstration database at
    // instants where charges and a plan switch fall due: the rows end exactly as one biller
    // leaves them, and a biller that finds the other at work says so and exits with its code.
    void twoBillsStartedTogether()
    {
        constexpr int kRounds = 12;
        int overlapped = 0;
        for (int round = 0; round < kRounds; ++round) {
            TempAppDir dir;
            QVERIFY(dir.isValid());
            dir.writeSqliteSettings();
            const Run seeded = runAt(QStringLiteral("2026-12-13 15:00:00"), dir.path(),
                                     {QStringLiteral("init-db"), QStringLiteral("--demo")});
            QVERIFY2(seeded.finished && seeded.exitCode == 0, qPrintable(describe(seeded)));
            const QString database = dir.file(QStringLiteral("zy_sos.db"));

            // A pair that ran one after the other is one biller's two passes at that instant.
            for (const QString& now : {QStringLiteral("2026-12-13 15:00:30"), QStringLiteral("2026-12-13 15:01:10")}) {
                const QString before = sqlite(database, kDetail);
                auto first = start(dir.path(), {QStringLiteral("bill")}, frozenAt(now));
                auto second = start(dir.path(), {QStringLiteral("bill")}, frozenAt(now));
                const Run a = finish(*first);
                const Run b = finish(*second);
                const QString context =
                    QStringLiteral("round %1 at %2: first %3; second %4").arg(round).arg(now, describe(a), describe(b));
                QVERIFY2(a.finished && b.finished, qPrintable(context));
                QVERIFY2((a.exitCode == 0 && (b.exitCode == 0 || b.exitCode == kExitBillingHeld))
                             || (b.exitCode == 0 && a.exitCode == kExitBillingHeld),
                         qPrintable(context));
                const bool together = a.exitCode == kExitBillingHeld || b.exitCode == kExitBillingHeld;
                if (together) {
                    ++overlapped;
                    const Run& idle = a.exitCode == kExitBillingHeld ? a : b;
                    QVERIFY2(idle.out.endsWith(QStringLiteral("），本次未计费。\n")), qPrintable(context));
                }
                const bool firstPassOfTheDatabase = lines(before).isEmpty();
                QCOMPARE(lines(sqlite(database, kDetail)),
                         firstPassOfTheDatabase && together ? kAfterOnePass : kAfterTwoPasses);
            }
            QCOMPARE(lines(sqlite(database, kSegments)), kSegmentsAfterTwoPasses);
        }
        qInfo("%d of %d pairs of billers ran at the same time", overlapped, 2 * kRounds);
        // Two processes started a moment apart, each connecting and billing for a good part of a
        // second: if none ever overlapped, this test has not tested what it is for.
        QVERIFY(overlapped > 0);
    }

    // Two headless services on one embedded database under a fast clock: one bills, the other
    // stands by and knows who bills; the biller killed, the other takes over and bills. Billed
    // once more at a later instant, the bills hold exactly what one biller leaves.
    void standbyTakesOverFromAKilledService()
    {
        TempAppDir data;
        data.writeSqliteSettings();
        const QString database = data.file(QStringLiteral("zy_sos.db"));
        const QString seededAt = bathsrv::test::demoAfternoon();
        const Run seeded = runAt(seededAt, data.path(), {QStringLiteral("init-db"), QStringLiteral("--demo")});
        QVERIFY2(seeded.finished && seeded.exitCode == 0, qPrintable(describe(seeded)));

        Service first(database);
        QVERIFY(first.process->started(kWaitMs));
        QVERIFY2(first.logged(QStringLiteral("√连接SQL服务成功！")), qPrintable(first.process->describe()));
        QVERIFY(QTest::qWaitFor([&first] { return first.billingRole() == QLatin1String("billing"); }, kWaitMs));

        Service second(database);
        QVERIFY(second.process->started(kWaitMs));
        const QString standingBy = QStringLiteral("此数据库的自动计费由另一进程进行（%1，进程 %2（bathsrv --headless），自 ")
                                       .arg(QSysInfo::machineHostName())
                                       .arg(first.process->processId());
        QVERIFY2(second.logged(standingBy), qPrintable(second.process->describe()));
        const QJsonObject standing = second.status().value(QStringLiteral("billing")).toObject();
        QCOMPARE(standing.value(QStringLiteral("role")).toString(), QStringLiteral("standing_by"));
        const QJsonObject heldBy = standing.value(QStringLiteral("held_by")).toObject();
        QCOMPARE(heldBy.value(QStringLiteral("machine")).toString(), QSysInfo::machineHostName());
        QCOMPARE(qint64(heldBy.value(QStringLiteral("process_id")).toDouble()), first.process->processId());
        QCOMPARE(heldBy.value(QStringLiteral("program")).toString(), QStringLiteral("bathsrv --headless"));
        QVERIFY(second.status().value(QStringLiteral("last_billing_pass")).isNull());

        ::kill(pid_t(first.process->processId()), SIGKILL);
        QCOMPARE(first.process->waitForExit(kWaitMs), -1);
        QVERIFY2(second.logged(kTookOver), qPrintable(second.process->describe()));
        QVERIFY(QTest::qWaitFor(
            [&second] { return second.status().value(QStringLiteral("last_billing_pass")).isObject(); }, kWaitMs));
        QCOMPARE(second.billingRole(), QStringLiteral("billing"));
        QCOMPARE(second.process->terminate(kWaitMs), 0);
        // One line each: the second never stood by twice, nor took over twice.
        QCOMPARE(second.process->texts().filter(QStringLiteral("本程序待命")).size(), 1);
        QCOMPARE(second.process->texts().filter(kTookOver).size(), 1);

        // Whatever each service billed while it held the lease, nothing was charged twice or lost;
        // nor after one more pass two hours on.
        QVERIFY(!lines(sqlite(database, kDetail)).isEmpty());
        QCOMPARE(chargeFaults(database), QStringList());
        const Run last = runAt(QStringLiteral("2026-06-15 16:00:00"), data.path(), {QStringLiteral("bill")});
        QVERIFY2(last.finished && last.exitCode == 0, qPrintable(describe(last)));
        QCOMPARE(chargeFaults(database), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestOneBiller)
#include "tst_one_biller.moc"
