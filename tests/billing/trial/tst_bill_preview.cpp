// The bill preview: for worked cases, what it says a pass at T would write is what a real pass
// at T then writes; and the preview itself only reads.
#include "billing/trial/bill_preview.h"
#include "billing/trial/trial_report.h"
#include "shared/failure.h"
#include "support/billing_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>

using namespace bathsrv;
using namespace bathsrv::test;

namespace {

// The same code is spelled out in the expected select statements, the hand-written insert and the
// expected report text below, so a change here must be made there too.
const QString kBill = QStringLiteral("K001");

// Differs from standardHourPlan in its names, item code and basic price, so a line charged after a
// switch shows as DAY at 60.00 instead of JB at 100.00, while the basic period stays two hours.
// The name passed in must be the one the first plan of the case switches to.
PlanRow dayPlan(const QString& name)
{
    PlanRow p = standardHourPlan();
    p.name = name;
    p.basicCode = QStringLiteral("DAY");
    p.basicName = QStringLiteral("日间");
    p.basicPrice = QStringLiteral("60.00");
    return p;
}

// One worked case: plans, a segment started at `start`, evaluations before the preview, and
// the detail lines of the bill after a pass at `previewAt`, as "segment-ordinal item quantity
// money start end" (segments numbered 1, 2... in the order they were written).
struct Case {
    // Becomes the name of the data row, so a failing case is reported under it.
    const char* name;
    // The segment starts under the first plan, so the list must not be empty; a further plan is
    // there to be switched to by name.
    std::vector<PlanRow> plans;
    QString start;
    // Each one is a real evaluation that writes to the database, run in list order, so the times
    // must ascend. Together they bring the bill to the state the preview starts from.
    QStringList evaluations;
    QString previewAt;
    // Held against both the preview's lines and the lines stored by the real pass, which is how
    // the two are shown to agree.
    QStringList expectedLines;
    QStringList expectedReasons;  // the kinds of the entries, in order
};

// Both overloads must build the same text, because stored and previewed lines are compared with
// one expected string. Subtracting the first id turns ids into ordinals: with a first segment of
// 7, id 8 prints as 2. This relies on a segment opened by a switch getting the next id, in the
// preview as well as in the database.
QString describe(const std::vector<DetailLine>& lines, qint64 firstSegment)
{
    QStringList out;
    // The ordinal is filled in first and the five texts go in together in one arg call, so a
    // percent sign inside a text would not be taken for a placeholder.
    for (const DetailLine& l : lines)
        out << QStringLiteral("%1 %2 %3 %4 %5 %6").arg(l.segment - firstSegment + 1).arg(l.itemCode, l.quantity, l.money, l.start, l.end);
    return out.join(QLatin1Char('|'));
}

// Here quantity and amount are not text yet; toSqlText gives them the two-decimal form the stored
// rows have, such as 0.50 and 20.00.
QString describe(const std::vector<TrialLine>& lines, qint64 firstSegment)
{
    QStringList out;
    for (const TrialLine& l : lines)
        out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                   .arg(l.segment - firstSegment + 1)
                   .arg(l.itemCode, l.quantity.toSqlText(), l.amount.toSqlText(), l.start, l.end);
    return out.join(QLatin1Char('|'));
}

// Reads the kinds from the JSON report instead of from the outcome's reasons, so the tests also
// pin the kind names which that report carries.
QStringList reasonKinds(const TrialOutcome& outcome)
{
    QStringList kinds;
    const QJsonArray entries = TrialReport::json(outcome, TrialReport::Mode::Preview).value(QStringLiteral("entries")).toArray();
    for (const auto& entry : entries)
        kinds << entry.toObject().value(QStringLiteral("kind")).toString();
    return kinds;
}

// A file that cannot be opened gives a marker instead of empty bytes. A log file missing both
// before and after then compares equal, while one that appears in between, even an empty one, is
// noticed.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Built anew on each call and addressed by index, so every call must give the same cases in the
// same order.
std::vector<Case> cases()
{
    // Started at 21:30, the three evaluations before the preview leave 1.50 increments, 1.50 × 40
    // = 60.00, ending exactly at 23:00. The pass at 23:00:20 then adds nothing to segment 1 and
    // opens segment 2 under B.
    PlanRow overtime = standardHourPlan();
    overtime.wholeThreshold = 0;
    overtime.overtime = true;
    overtime.overtimeOnStartDay = true;
    // The time of day is what counts: despite the 1899 date, the switch comes at 23:00 on
    // 2026-12-13, the day the segment starts.
    overtime.overtimeAt = QStringLiteral("1899-12-30 23:00:00");
    overtime.overtimePlan = QStringLiteral("B");

    // The ten minutes are free only if the guest leaves within them. At 14:09:59 nothing is
    // charged, at exactly 14:10:00 the basic period is, and it runs from 14:00, not from 14:10.
    PlanRow freeStart = standardHourPlan();
    freeStart.freeStart = true;
    freeStart.freeMinutes = 10;

    // With a wait of 0 the follow-up plan takes over where the bought time ends: the buyout runs
    // to 18:00, and the pass at 18:00:40 starts segment 2 at 18:00:00.
    PlanRow followUp = flatPriceBuyoutPlan();
    followUp.chargeAfterBuyout = true;
    followUp.afterBuyoutPlan = QStringLiteral("B");
    followUp.afterBuyoutWait = 0;

    // After the first buyout at 150.00, half increments go on top: 170.00 at 18:11:20, 190.00 at
    // 18:41:20, 210.00 at 19:11:20. That reaches 200.00, so a single MD2 line replaces them all,
    // six hours from the segment's start, 14:00 to 20:00.
    PlanRow second = flatPriceBuyoutPlan();
    second.chargeAfterBuyout = true;
    // This fixed text stands where a plan's name would otherwise be and selects the second buyout
    // instead of a switch, so it must stay exactly as it is.
    second.afterBuyoutPlan = QStringLiteral("第二次买断价");
    second.buyPrice2 = QStringLiteral("200.00");
    second.buyLength2 = 6;

    // By 02:11:20 the charge is 100 for the basic period, 80 for two increments and 20 for a half,
    // 200 in all, which reaches 188.00 and is bought out for eight hours, 22:00 to 06:00. From
    // 06:00 until the switch at 12:00 nothing is charged, which leaves a gap between the two
    // lines.
    PlanRow overnight = standardHourPlan();
    overnight.wholeThreshold = 0;
    overnight.buyout = true;
    overnight.buyPrice = QStringLiteral("188.00");
    overnight.buyLength = 8;
    overnight.overtime = true;
    overnight.overtimeAt = QStringLiteral("1899-12-30 12:00:00");
    overnight.overtimePlan = QStringLiteral("B");

    // The hour plan charges 100.00 for two hours, then 40.00 an hour. At 16:10:40 ten whole
    // minutes are past and nothing is added; at 16:11:20 it is eleven, and half an hour is charged
    // ahead for 20.00. At 18:45:10 two full hours and 45 minutes are past, and the 45 minutes
    // count as a whole hour: 3 × 40 = 120.00. On the minute plan, 6 minutes past the first hour
    // already cost a full quarter of an hour, 10.00.
    return {
        {"hour plan: the basic period in advance", {standardHourPlan()}, QStringLiteral("2026-12-13 14:00:00"), {},
         QStringLiteral("2026-12-13 14:00:30"),
         {QStringLiteral("1 JB 1.00 100.00 2026-12-13 14:00:00 2026-12-13 16:00:00")},
         {QStringLiteral("basic")}},
        {"hour plan: a half increment in advance", {standardHourPlan()}, QStringLiteral("2026-12-13 14:00:00"),
         {QStringLiteral("2026-12-13 14:00:30"), QStringLiteral("2026-12-13 16:10:40")},
         QStringLiteral("2026-12-13 16:11:20"),
         {QStringLiteral("1 JB 1.00 100.00 2026-12-13 14:00:00 2026-12-13 16:00:00"),
          QStringLiteral("1 JZ 0.50 20.00 2026-12-13 16:00:00 2026-12-13 16:30:00")},
         {QStringLiteral("advance_part")}},
        {"hour plan: whole increments, then a whole one in advance", {standardHourPlan()},
         QStringLiteral("2026-12-13 14:00:00"), {QStringLiteral("2026-12-13 14:00:30")},
         QStringLiteral("2026-12-13 18:45:10"),
         {QStringLiteral("1 JB 1.00 100.00 2026-12-13 14:00:00 2026-12-13 16:00:00"),
          QStringLiteral("1 JZ 3.00 120.00 2026-12-13 16:00:00 2026-12-13 19:00:00")},
         {QStringLiteral("increments"), QStringLiteral("advance_part")}},
        {"minute plan: an increment in advance", {standardMinutePlan()}, QStringLiteral("2026-12-13 10:00:00"),
         {QStringLiteral("2026-12-13 10:00:30")}, QStringLiteral("2026-12-13 11:06:10"),
         {QStringLiteral("1 JB 1.00 50.00 2026-12-13 10:00:00 2026-12-13 11:00:00"),
          QStringLiteral("1 JZ 1.00 10.00 2026-12-13 11:00:00 2026-12-13 11:15:00")},
         {QStringLiteral("advance_part")}},
        {"free start: not yet", {freeStart}, QStringLiteral("2026-12-13 14:00:00"), {},
         QStringLiteral("2026-12-13 14:09:59"), {}, {QStringLiteral("free_start")}},
        {"free start: over", {freeStart}, QStringLiteral("2026-12-13 14:00:00"), {QStringLiteral("2026-12-13 14:09:59")},
         QStringLiteral("2026-12-13 14:10:00"),
         {QStringLiteral("1 JB 1.00 100.00 2026-12-13 14:00:00 2026-12-13 16:00:00")}, {QStringLiteral("basic")}},
        {"buyout at its price", {flatPriceBuyoutPlan()}, QStringLiteral("2026-12-13 14:00:00"),
         {QStringLiteral("2026-12-13 14:00:30"), QStringLiteral("2026-12-13 16:11:20"), QStringLiteral("2026-12-13 16:41:20")},
         QStringLiteral("2026-12-13 17:11:20"),
         {QStringLiteral("1 MD 1.00 150.00 2026-12-13 14:00:00 2026-12-13 18:00:00")},
         {QStringLiteral("advance_part"), QStringLiteral("first_buyout")}},
        {"buyout, then the follow-up plan", {followUp, dayPlan(QStringLiteral("B"))}, QStringLiteral("2026-12-13 14:00:00"),
         {QStringLiteral("2026-12-13 14:00:30"), QStringLiteral("2026-12-13 16:11:20"), QStringLiteral("2026-12-13 16:41:20"),
          QStringLiteral("2026-12-13 17:11:20")},
         QStringLiteral("2026-12-13 18:00:40"),
         {QStringLiteral("1 MD 1.00 150.00 2026-12-13 14:00:00 2026-12-13 18:00:00"),
          QStringLiteral("2 DAY 1.00 60.00 2026-12-13 18:00:00 2026-12-13 20:00:00")},
         {QStringLiteral("switch"), QStringLiteral("basic")}},
        {"second buyout", {second}, QStringLiteral("2026-12-13 14:00:00"),
         {QStringLiteral("2026-12-13 14:00:30"), QStringLiteral("2026-12-13 16:11:20"), QStringLiteral("2026-12-13 16:41:20"),
          QStringLiteral("2026-12-13 17:11:20"), QStringLiteral("2026-12-13 18:11:20"), QStringLiteral("2026-12-13 18:41:20")},
         QStringLiteral("2026-12-13 19:11:20"),
         {QStringLiteral("1 MD2 1.00 200.00 2026-12-13 14:00:00 2026-12-13 20:00:00")},
         {QStringLiteral("advance_part"), QStringLiteral("second_buyout")}},
        {"overnight hold, then the day plan", {overnight, dayPlan(QStringLiteral("B"))}, QStringLiteral("2026-12-13 22:00:00"),
         {QStringLiteral("2026-12-13 22:00:30"), QStringLiteral("2026-12-14 02:11:20"), QStringLiteral("2026-12-14 06:00:00")},
         QStringLiteral("2026-12-14 12:00:20"),
         {QStringLiteral("1 MD 1.00 188.00 2026-12-13 22:00:00 2026-12-14 06:00:00"),
          QStringLiteral("2 DAY 1.00 60.00 2026-12-14 12:00:00 2026-12-14 14:00:00")},
         {QStringLiteral("switch"), QStringLiteral("basic")}},
        {"overtime on the start day switches", {overtime, dayPlan(QStringLiteral("B"))}, QStringLiteral("2026-12-13 21:30:00"),
         {QStringLiteral("2026-12-13 21:41:20"), QStringLiteral("2026-12-13 22:11:20"), QStringLiteral("2026-12-13 22:41:20")},
         QStringLiteral("2026-12-13 23:00:20"),
         {QStringLiteral("1 JZ 1.50 60.00 2026-12-13 21:30:00 2026-12-13 23:00:00"),
          QStringLiteral("2 DAY 1.00 60.00 2026-12-13 23:00:00 2026-12-14 01:00:00")},
         {QStringLiteral("switch"), QStringLiteral("basic")}},
    };
}

}  // namespace

// Each test that runs a preview builds its own BillingFixture, so no bill, plan or statement log
// carries over from one test to another.
class TestBillPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot first and then runs the test of the same name once for each row. A
    // row holds just an index, so Case need not be made known to the meta-type system.
    void previewIsWhatThePassWrites_data()
    {
        QTest::addColumn<int>("index");
        const auto all = cases();
        for (int i = 0; i < int(all.size()); ++i)
            QTest::newRow(all[std::size_t(i)].name) << i;
    }

    void previewIsWhatThePassWrites()
    {
        QFETCH(int, index);
        const Case c = cases()[std::size_t(index)];
        BillingFixture f;
        QVERIFY(f.ok());
        for (const PlanRow& plan : c.plans)
            f.addPlan(plan);
        f.openBill(kBill);
        // The id returned here is the base for the ordinals in both describe calls below.
        const qint64 first = f.addSegment(kBill, c.plans.front().name, c.start);
        for (const QString& t : c.evaluations)
            f.evaluateAt(t, kBill);

        // With write-ahead logging a commit can sit in the -wal file while the main file stays as
        // it was, so both are compared.
        const QString dbFile = f.dir().file(QStringLiteral("zy_sos.db"));
        const QByteArray mainBefore = fileBytes(dbFile);
        const QByteArray walBefore = fileBytes(dbFile + QStringLiteral("-wal"));
        // The setup and the earlier evaluations have logged statements too. They must be cleared
        // right before the preview, or the exact comparison of the list would fail.
        f.connection().statements.clear();

        // The preview has to come before the real pass: afterwards the lines would already be
        // stored and the charge no longer due.
        const TrialOutcome outcome = BillPreview::run(f.db(), kBill, at(c.previewAt));

        QCOMPARE(describe(outcome.linesAfter, first), c.expectedLines.join(QLatin1Char('|')));
        QCOMPARE(reasonKinds(outcome), c.expectedReasons);
        QVERIFY(outcome.failures.isEmpty());
        // The database was only read: the same bytes, and only the preview's four reads.
        QCOMPARE(fileBytes(dbFile), mainBefore);
        QCOMPARE(fileBytes(dbFile + QStringLiteral("-wal")), walBefore);
        // The comparison takes in the number, order and wording of the statements, so a change to
        // a query inside the preview has to be repeated here.
        QCOMPARE(f.connection().statements,
                 QStringList({QStringLiteral("select kd_code, kd_status from cm_zd_kdb where kd_code='K001'"),
                              QStringLiteral("select * from cm_zd_jfb where kd_code='K001'"),
                              QStringLiteral("select * from cm_zd_jffa"),
                              QStringLiteral("select * from cm_zd_mxb where jf_faid in (select LSID from cm_zd_jfb "
                                             "where kd_code='K001')")}));
        // An open transaction left behind by the preview would get in the way of the pass that
        // follows on the same database.
        QVERIFY(!f.connection().inTransaction());

        // The real pass at that instant writes the same lines.
        f.passAt(c.previewAt);
        QCOMPARE(describe(f.lines(), first), c.expectedLines.join(QLatin1Char('|')));
    }

    // The three evaluations leave 100 + 20 + 20 = 140.00. The preview at 17:11:20 adds another
    // 20.00, which makes 160.00, reaches the buyout price and is replaced by one line of 150.00.
    void previewShowsWhatABuyoutRemovesAndTheTotals()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        f.addPlan(flatPriceBuyoutPlan());
        f.openBill(kBill);
        f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        for (const char* t : {"2026-12-13 14:00:30", "2026-12-13 16:11:20", "2026-12-13 16:41:20"})
            f.evaluateAt(QString::fromLatin1(t), kBill);

        const TrialOutcome outcome = BillPreview::run(f.db(), kBill, at(QStringLiteral("2026-12-13 17:11:20")));
        QCOMPARE(outcome.totalBefore().toSqlText(), QStringLiteral("140.00"));
        QCOMPARE(outcome.totalAfter().toSqlText(), QStringLiteral("150.00"));
        // The step list shows the half increment being added, yet the JZ line reported as deleted
        // is the stored one, 1.00 × 40.00 up to 17:00. Deletions are told against what the
        // database held before, not against the state in between.
        const QString text = TrialReport::text(outcome, TrialReport::Mode::Preview);
        QCOMPARE(text,
                 QStringLiteral(
                     "账单 K001，按 2026-12-13 17:11:20 计费\n"
                     "计费段 1：方案“A”，2026-12-13 14:00:00 起，已计费到 2026-12-13 17:00:00\n"
                     "计费段 1：提前计半个加时单位：余 11 分钟，超过 10 分钟；2026-12-13 17:00:00 至 2026-12-13 17:30:00\n"
                     "  累加 JZ 加时 +0.50 +20.00，止于 2026-12-13 17:30:00\n"
                     "计费段 1：第一次买断：本段计费达到买断价 150.00，原计费明细换成一条买断明细，2026-12-13 14:00:00 至 2026-12-13 18:00:00\n"
                     "  新增 MD 买断 1.00 × 150.00 = 150.00，2026-12-13 14:00:00 至 2026-12-13 18:00:00\n"
                     "删除 JB 基本 1.00 × 100.00 = 100.00，2026-12-13 14:00:00 至 2026-12-13 16:00:00\n"
                     "删除 JZ 加时 1.00 × 40.00 = 40.00，2026-12-13 16:00:00 至 2026-12-13 17:00:00\n"
                     "计费明细：\n"
                     "  计费段 1  MD 买断 1.00 × 150.00 = 150.00，2026-12-13 14:00:00 至 2026-12-13 18:00:00\n"
                     "计时费用：此前 140.00，计费后 150.00\n"));
    }

    // The evaluation at 14:00:30 has charged ahead to 16:00, so at 15:00 the outcome holds one
    // entry that explains the waiting, and the total stays at 100.00.
    void aSegmentChargedAheadIsNotDue()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        f.addPlan(standardHourPlan());
        f.openBill(kBill);
        f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.evaluateAt(QStringLiteral("2026-12-13 14:00:30"), kBill);
        const TrialOutcome outcome = BillPreview::run(f.db(), kBill, at(QStringLiteral("2026-12-13 15:00:00")));
        QCOMPARE(outcome.entries.size(), std::size_t(1));
        QCOMPARE(TrialReport::reason(outcome.entries[0].reason), QStringLiteral("已提前计费到 2026-12-13 16:00:00，此刻不计费"));
        QCOMPARE(outcome.totalAfter().toSqlText(), QStringLiteral("100.00"));
    }

    // A bill with two open segments is evaluated once for each in a pass: what waits is told once.
    void twoSegmentsChargedAheadAreToldOnce()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        f.addPlan(standardHourPlan());
        f.openBill(kBill);
        f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:30:00"));
        // This one evaluation charges the basic period of both segments, 14:00 to 16:00 and 14:30
        // to 16:30, which are the two ends checked below.
        f.evaluateAt(QStringLiteral("2026-12-13 14:30:30"), kBill);
        const TrialOutcome outcome = BillPreview::run(f.db(), kBill, at(QStringLiteral("2026-12-13 15:00:00")));
        QCOMPARE(reasonKinds(outcome), QStringList({QStringLiteral("not_due"), QStringLiteral("not_due")}));
        QCOMPARE(outcome.entries[0].reason.end, at(QStringLiteral("2026-12-13 16:00:00")));
        QCOMPARE(outcome.entries[1].reason.end, at(QStringLiteral("2026-12-13 16:30:00")));
    }

    // The buyout replaces the lines the billing itself wrote but leaves one with lp_flag 1 alone.
    // The flagged line counts towards the buyout price and also stays in the total: 60 + 150 =
    // 210.00.
    void lineFlaggedByTheFrontDeskIsKeptAndCounted()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        f.addPlan(flatPriceBuyoutPlan());
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.evaluateAt(QStringLiteral("2026-12-13 14:00:30"), kBill);
        // Written by direct insert because evaluations do not produce such a line. It is tied to
        // the segment through jf_faid, and its start equals its end, so it covers no time.
        f.exec(QStringLiteral("insert into cm_zd_mxb (kd_code,xm_code,xm_name,xf_number,xf_price,xf_money,jf_kssj,jf_jssj,"
                              "jf_faid,lp_flag) values ('K001','X','前台','1.00','60.00','60.00','2026-12-13 14:00:00',"
                              "'2026-12-13 14:00:00',%1,1)")
                   .arg(id));
        // 100 + 60 reaches 150 at the next charge: the buyout keeps the flagged line.
        const TrialOutcome outcome = BillPreview::run(f.db(), kBill, at(QStringLiteral("2026-12-13 16:11:20")));
        QCOMPARE(describe(outcome.linesAfter, id),
                 QStringLiteral("1 X 1.00 60.00 2026-12-13 14:00:00 2026-12-13 14:00:00|"
                                "1 MD 1.00 150.00 2026-12-13 14:00:00 2026-12-13 18:00:00"));
        QCOMPARE(outcome.totalAfter().toSqlText(), QStringLiteral("210.00"));
    }

    void unknownOrClosedBillIsRefused_data()
    {
        QTest::addColumn<QString>("bill");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown") << QStringLiteral("K404") << QStringLiteral("没有账单 K404");
        QTest::newRow("closed") << QStringLiteral("K002") << QStringLiteral("账单 K002 已结账，不再计费");
        // The quote has to reach the query as part of the value. If it ended the SQL literal, the
        // statement would break and the message would not be the one for an unknown bill.
        QTest::newRow("quote in the code") << QStringLiteral("K'1") << QStringLiteral("没有账单 K'1");
    }

    void unknownOrClosedBillIsRefused()
    {
        QFETCH(QString, bill);
        QFETCH(QString, message);
        BillingFixture f;
        QVERIFY(f.ok());
        // Inserted for every row, though only the closed case asks for it. The unknown codes thus
        // fail while another bill exists.
        f.exec(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('K002',1)"));
        try {
            BillPreview::run(f.db(), bill, at(QStringLiteral("2026-12-13 14:00:00")));
            // QFAIL records the failure and returns, so a preview that throws nothing cannot pass
            // unnoticed.
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), message);
        }
    }

    // Unlike an unknown bill, a segment that cannot be priced does not throw: the preview returns
    // normally and lists the problem in failures, with no line kept for the segment.
    void aSegmentThatCannotBePricedIsReportedAndUndone()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        PlanRow broken = standardHourPlan();
        // A basic period of length zero cannot be priced. The failure text names the column and
        // its value, jb_jbzc=0, so that the faulty plan row can be found.
        broken.basicLength = 0;
        f.addPlan(broken);
        f.openBill(kBill);
        f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        const TrialOutcome outcome = BillPreview::run(f.db(), kBill, at(QStringLiteral("2026-12-13 14:00:30")));
        QCOMPARE(outcome.failures.size(), qsizetype(1));
        QVERIFY2(outcome.failures[0].contains(QStringLiteral("jb_jbzc=0")), qPrintable(outcome.failures[0]));
        QVERIFY(outcome.linesAfter.empty());
    }
};

// Supplies main with a QCoreApplication and no GUI, so the file is built as a program of its own.
// The moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBillPreview)
#include "tst_bill_preview.moc"
