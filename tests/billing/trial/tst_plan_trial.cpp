// The plan tester: a made-up timed item under a plan, evaluated every 40 seconds, with every
// line written and why; plans from the database's rows or from a plans file.
#include "billing/trial/plan_trial.h"
#include "billing/trial/plans_file.h"
#include "billing/trial/scratch_billing.h"
#include "billing/trial/trial_report.h"
#include "db/query.h"
#include "shared/failure.h"
#include "support/billing_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace bathsrv;
using namespace bathsrv::test;

namespace {

// The plans of `rows`, as the database holds them.
ResultSet plansOf(const std::vector<PlanRow>& rows)
{
    // The rows make a round trip through a fixture database, so PlanTrial gets the column names
    // and values that a select returns instead of a hand-built set. The result is returned by
    // value and outlives the fixture.
    BillingFixture f;
    for (const PlanRow& row : rows)
        f.addPlan(row);
    Query query;
    f.db().OpenQuery(QStringLiteral("select * from cm_zd_jffa"), query);
    return query.result();
}

// Buys out at 188.00 for eight hours and switches at noon to the plan named 日间, which dayPlan
// supplies. The two names must stay the same text, because the switch goes by name.
PlanRow overnightPlan()
{
    PlanRow p = standardHourPlan();
    p.name = QStringLiteral("夜间");
    p.wholeThreshold = 0;
    p.buyout = true;
    p.buyPrice = QStringLiteral("188.00");
    p.buyLength = 8;
    p.overtime = true;
    p.overtimeAt = QStringLiteral("1899-12-30 12:00:00");
    p.overtimePlan = QStringLiteral("日间");
    return p;
}

// Its own item code and price, DAY at 60.00, tell the lines after the switch from those of the
// overnight plan.
PlanRow dayPlan()
{
    PlanRow p = standardHourPlan();
    p.name = QStringLiteral("日间");
    p.basicCode = QStringLiteral("DAY");
    p.basicName = QStringLiteral("日间");
    p.basicPrice = QStringLiteral("60.00");
    return p;
}

QStringList kinds(const TrialOutcome& outcome)
{
    QStringList out;
    const QJsonArray entries =
        TrialReport::json(outcome, TrialReport::Mode::PlanTrial).value(QStringLiteral("entries")).toArray();
    for (const auto& entry : entries)
        out << entry.toObject().value(QStringLiteral("kind")).toString();
    return out;
}

// Segment ids are printed as they are, without a base to subtract: the expected texts count on a
// trial numbering its segments from 1.
QStringList lineTexts(const TrialOutcome& outcome)
{
    QStringList out;
    for (const TrialLine& l : outcome.linesAfter)
        out << QStringLiteral("%1 %2 %3 %4 %5 %6").arg(l.segment).arg(l.itemCode, l.quantity.toSqlText(),
                                                                      l.amount.toSqlText(), l.start, l.end);
    return out;
}

// Returning destroys the QFile, which flushes and closes it, so the whole content is on disk
// before a test reads the path. The caller must keep the directory object alive until then, since
// its destructor removes the files.
QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("plans.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    return path;
}

// The permitted columns come from the scratch table itself, so a plans file is checked against the
// same columns that the trial's own table has.
QStringList planColumns()
{
    ScratchBilling shape;
    return shape.columnsOf(QStringLiteral("cm_zd_jffa"));
}

}  // namespace

class TestPlanTrial : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Evaluations every 40 seconds from 14:00:00 fall on 16:10:40 and 16:11:20. Only the second
    // has more than ten whole minutes past 16:00, so the half increment comes there, and again 30
    // and 60 minutes later. The last one runs to 17:30 and is charged in full although the guest
    // leaves at 17:20: 100 + 3 × 20 = 160.00. Evaluations that charge nothing leave no line in the
    // text.
    void threeHoursTwentyOnTheHourPlan()
    {
        const TrialOutcome outcome = PlanTrial::run(plansOf({standardHourPlan()}), QStringLiteral("A"),
                                                    at(QStringLiteral("2026-12-13 14:00:00")),
                                                    at(QStringLiteral("2026-12-13 17:20:00")), QStringLiteral("牡丹厅"));
        QCOMPARE(TrialReport::text(outcome, TrialReport::Mode::PlanTrial),
                 QStringLiteral(
                     "方案“A”试算：2026-12-13 14:00:00 开始，每 40 秒计费一次，2026-12-13 17:20:00 结账\n"
                     "2026-12-13 14:00:00  计费段 1：基本时段，提前计费：2026-12-13 14:00:00 至 2026-12-13 16:00:00\n"
                     "2026-12-13 14:00:00    新增 JB 基本 1.00 × 100.00 = 100.00，2026-12-13 14:00:00 至 2026-12-13 16:00:00\n"
                     "2026-12-13 16:11:20  计费段 1：提前计半个加时单位：余 11 分钟，超过 10 分钟；2026-12-13 16:00:00 至 2026-12-13 16:30:00\n"
                     "2026-12-13 16:11:20    新增 JZ 加时 0.50 × 40.00 = 20.00，2026-12-13 16:00:00 至 2026-12-13 16:30:00\n"
                     "2026-12-13 16:41:20  计费段 1：提前计半个加时单位：余 11 分钟，超过 10 分钟；2026-12-13 16:30:00 至 2026-12-13 17:00:00\n"
                     "2026-12-13 16:41:20    累加 JZ 加时 +0.50 +20.00，止于 2026-12-13 17:00:00\n"
                     "2026-12-13 17:11:20  计费段 1：提前计半个加时单位：余 11 分钟，超过 10 分钟；2026-12-13 17:00:00 至 2026-12-13 17:30:00\n"
                     "2026-12-13 17:11:20    累加 JZ 加时 +0.50 +20.00，止于 2026-12-13 17:30:00\n"
                     "计费明细：\n"
                     "  计费段 1  JB 基本 1.00 × 100.00 = 100.00，2026-12-13 14:00:00 至 2026-12-13 16:00:00\n"
                     "  计费段 1  JZ 加时 1.50 × 40.00 = 60.00，2026-12-13 16:00:00 至 2026-12-13 17:30:00\n"
                     "2026-12-13 17:20:00 结账，计时费用合计 160.00\n"));
        // The last argument of the trial ends up as the segment's bmCode; the other tests leave it
        // out.
        QCOMPARE(outcome.segmentsAfter.front().bmCode, QStringLiteral("牡丹厅"));
    }

    void pastMidnightWithTheBuyoutAndTheSwitchByName()
    {
        const TrialOutcome outcome =
            PlanTrial::run(plansOf({overnightPlan(), dayPlan()}), QStringLiteral("夜间"),
                           at(QStringLiteral("2026-12-13 22:00:00")), at(QStringLiteral("2026-12-14 12:30:00")));
        QCOMPARE(lineTexts(outcome),
                 QStringList({QStringLiteral("1 MD 1.00 188.00 2026-12-13 22:00:00 2026-12-14 06:00:00"),
                              QStringLiteral("2 DAY 1.00 60.00 2026-12-14 12:00:00 2026-12-14 14:00:00")}));
        // After the basic 100.00, five half increments from 00:11:20 to 01:41:20 and 02:11:20
        // bring the sum to 200.00. The fifth reaches 188.00, so the buyout follows it directly.
        // The hold is reported once, not at each evaluation through the night.
        QCOMPARE(kinds(outcome),
                 QStringList({QStringLiteral("basic"), QStringLiteral("advance_part"), QStringLiteral("advance_part"),
                              QStringLiteral("advance_part"), QStringLiteral("advance_part"),
                              QStringLiteral("advance_part"), QStringLiteral("first_buyout"),
                              QStringLiteral("overnight_hold"), QStringLiteral("switch"), QStringLiteral("basic")}));
        // Entries 7 and 8 are the overnight_hold and the switch in the list above, so the indexes
        // move if an earlier step is added or dropped.
        QCOMPARE(TrialReport::reason(outcome.entries[7].reason),
                 QStringLiteral("买断后过夜，不再计费；2026-12-14 12:00:00 转入方案“日间”"));
        QCOMPARE(TrialReport::reason(outcome.entries[8].reason),
                 QStringLiteral("到超时时间，方案“夜间”结束，自 2026-12-14 12:00:00 起转入方案“日间”（计费段 2）"));
        // 188.00 for the night plus 60.00 for the day plan's basic period, charged in full
        // although the trial ends at 12:30.
        QCOMPARE(outcome.totalAfter().toSqlText(), QStringLiteral("248.00"));
    }

    // The guest leaves between two evaluations: one more is made at the moment of leaving.
    void closeBetweenEvaluationsIsEvaluated()
    {
        // 16:10:40 is the last evaluation on the cadence; at 16:11:10 eleven minutes are past.
        const TrialOutcome outcome = PlanTrial::run(plansOf({standardHourPlan()}), QStringLiteral("A"),
                                                    at(QStringLiteral("2026-12-13 14:00:00")),
                                                    at(QStringLiteral("2026-12-13 16:11:10")));
        QCOMPARE(outcome.entries.back().at, at(QStringLiteral("2026-12-13 16:11:10")));
        // The half increment of 20.00 comes from the evaluation at closing alone; without it the
        // total would stay at the basic 100.00.
        QCOMPARE(outcome.totalAfter().toSqlText(), QStringLiteral("120.00"));
    }

    void aPlanFromAFileChargesAsTheSameRowsInTheDatabase()
    {
        QTemporaryDir dir;
        // The values mix the forms a file may use: prices as text and as a number, flags as true
        // and false, and a switch time without a date. In cs_csjffa the fixed text 当前计费方案 stands
        // for the plan itself, not for a plan of that name.
        const QString path = writeFile(dir, R"([{"fa_name": "新钟点", "fa_dw": "小时", "fa_xmcode": "JB", "fa_xmname": "基本",
            "fa_cscode": "JZ", "fa_csname": "加时", "jb_jbzc": 2, "jb_jbjg": "100.00", "jb_jzzc": 1, "jb_jzjg": 40,
            "jb_jzzcfz1": 10, "jb_jzzcfz2": 30, "jb_bjflag": false, "cs_csjflag": true, "cs_csbzflag": true,
            "cs_cstime": "16:30", "cs_csjffa": "当前计费方案"}])");
        // The half increment charged at 16:11:20 ends at 16:30, exactly when the switch comes, so
        // the segments meet without gap or overlap.
        const TrialOutcome outcome = PlanTrial::run(PlansFile::read(path, planColumns()), QStringLiteral("新钟点"),
                                                    at(QStringLiteral("2026-12-13 14:00:00")),
                                                    at(QStringLiteral("2026-12-13 17:00:00")));
        // At 16:30 the plan follows itself: a new segment, a new basic period.
        QCOMPARE(lineTexts(outcome),
                 QStringList({QStringLiteral("1 JB 1.00 100.00 2026-12-13 14:00:00 2026-12-13 16:00:00"),
                              QStringLiteral("1 JZ 0.50 20.00 2026-12-13 16:00:00 2026-12-13 16:30:00"),
                              QStringLiteral("2 JB 1.00 100.00 2026-12-13 16:30:00 2026-12-13 18:30:00")}));
    }

    // The rows fail at different depths: broken JSON, an object without a "plans" array, a
    // misspelt column, a missing name, and an array where a single value belongs. Plans are
    // counted from 1 in the messages.
    void badPlansFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");  // after the file's path
        QTest::newRow("not JSON") << QByteArray("[{") << QStringLiteral(" 不是有效的 JSON");
        QTest::newRow("no plans") << QByteArray(R"({"plan": []})")
                                  << QStringLiteral(" 应是计费方案的数组，或带 \"plans\" 数组的对象");
        QTest::newRow("unknown column") << QByteArray(R"({"plans": [{"fa_name": "A", "jb_jbjq": 2}]})")
                                        << QStringLiteral(" 第 1 个方案: 没有 jb_jbjq 这一列");
        QTest::newRow("no name") << QByteArray(R"([{"jb_jbzc": 2}])") << QStringLiteral(" 第 1 个方案没有名称 fa_name");
        QTest::newRow("a list for a value") << QByteArray(R"([{"fa_name": "A", "jb_jbzc": [2]}])")
                                            << QStringLiteral(" 第 1 个方案: jb_jbzc 应是文字、数字或 true/false");
    }

    void badPlansFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = writeFile(dir, bytes);
        try {
            PlansFile::read(path, planColumns());
            QFAIL("no failure");
        } catch (const Failure& failure) {
            // The path changes with each temporary directory, so it is put in here. Only the
            // beginning is compared, which leaves room for further detail after the expected text.
            QVERIFY2(failure.message().startsWith(QStringLiteral("计费方案文件 ") + path + message),
                     qPrintable(failure.message()));
        }
    }

    void badRequestsAreRefused_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown plan") << QStringLiteral("Z") << QStringLiteral("2026-12-13 14:00:00")
                                      << QStringLiteral("2026-12-13 15:00:00") << QStringLiteral("没有计费方案“Z”");
        // Equal times are refused as well: the end must be strictly later than the start.
        QTest::newRow("ends before it starts")
            << QStringLiteral("A") << QStringLiteral("2026-12-13 14:00:00") << QStringLiteral("2026-12-13 14:00:00")
            << QStringLiteral("结束时间 2026-12-13 14:00:00 须晚于开始时间 2026-12-13 14:00:00");
        // From 2026-12-01 to 2027-01-01 at midnight is exactly 31 days, so the extra second is
        // what takes this row past the limit.
        QTest::newRow("too long") << QStringLiteral("A") << QStringLiteral("2026-12-01 00:00:00")
                                  << QStringLiteral("2027-01-01 00:00:01") << QStringLiteral("试算最长 31 天");
    }

    void badRequestsAreRefused()
    {
        QFETCH(QString, plan);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, message);
        try {
            // The one plan supplied is named A, so only the row asking for Z fails on the name;
            // the other rows reach the checks on the times.
            PlanTrial::run(plansOf({standardHourPlan()}), plan, at(from), at(to));
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), message);
        }
    }
};

// Defines main for this file, so it has to be a separate test program from the bill preview's.
QTEST_GUILESS_MAIN(TestPlanTrial)
#include "tst_plan_trial.moc"
