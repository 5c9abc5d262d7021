// Two billers on one database, as businesses get them without trying: two `bathsrv bill` started
// at the same instant, and two headless services on one embedded database. Real processes on a
// real SQLite file, read from outside with the sqlite3 tool; the clocks faked with libfaketime.
#include "support/stamped_process.h"
#include "support/temp_app_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using bathsrv::test::TempAppDir;

namespace {

const QString kBinary = QStringLiteral(BATHSRV_BINARY);
constexpr int kWaitMs = 120'000;
// The exit code of `bill` when another process bills the database.
constexpr int kExitBillingHeld = 5;

struct Run {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

QString describe(const Run& r)
{
    return QStringLiteral("exit %1, finished %2, stdout: %3, stderr: %4")
        .arg(r.exitCode)
        .arg(r.finished)
        .arg(r.out, r.err.left(4000));
}

// A clock frozen at `now` ("yyyy-MM-dd hh:mm:ss", the tests' time zone).
QProcessEnvironment frozenAt(const QString& now)
{
    QProcessEnvironment env = bathsrv::test::programEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), bathsrv::test::fakeTimeLibrary());
    env.insert(QStringLiteral("FAKETIME"), now);
    return env;
}

Run finish(QProcess& p)
{
    Run r;
    r.finished = p.waitForFinished(kWaitMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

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
};

QTEST_GUILESS_MAIN(TestOneBiller)
#include "tst_one_biller.moc"
