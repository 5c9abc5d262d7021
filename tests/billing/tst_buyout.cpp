// Buyout caps: the flat-price buyout, the overnight hold, the second buyout and what follows them.
#include "support/billing_fixture.h"

#include <QTest>

using namespace bathsrv;
using namespace bathsrv::test;

namespace {

// All tests bill this one number, each with a BillingFixture of its own; the counts of segments
// and lines hold because a new fixture starts without rows. The flagged insert further down spells
// K001 out in its SQL and has to stay equal to it.
const QString kBill = QStringLiteral("K001");

}  // namespace

// Qt Test runs each private slot as a test of its own. The amounts below follow from
// flatPriceBuyoutPlan(): 100.00 for the first two hours, then 40.00 an hour posted in halves, and
// a buyout at 150.00 covering four hours from the segment's start. A segment with state 0 is still
// running, one with state 1 is closed.
class TestBuyout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void flatPriceBuyoutReplacesTheChargesAndClosesTheSegment()
    {
        BillingFixture f;
        f.addPlan(flatPriceBuyoutPlan());
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));

        // The last instant is 10 whole minutes past 17:00, one too few for the next half
        // increment, so the total stays at 100 + 40.
        f.evaluateEvery40s(QStringLiteral("2026-12-13 14:00:00"), QStringLiteral("2026-12-13 17:10:40"), kBill);
        auto lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[1].money, QStringLiteral("40.00"));  // 140.00 in all, below the buyout price

        // Eleven whole minutes past 17:00 would add 20.00 and make 160.00, which reaches 150.00.
        // The same evaluation then replaces the basic and the increment line with a single MD
        // line.
        f.evaluateAt(QStringLiteral("2026-12-13 17:11:20"), kBill);
        lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines[0].itemCode, QStringLiteral("MD"));
        QCOMPARE(lines[0].itemName, QStringLiteral("买断"));
        QCOMPARE(lines[0].quantity, QStringLiteral("1.00"));
        QCOMPARE(lines[0].price, QStringLiteral("150.00"));
        QCOMPARE(lines[0].money, QStringLiteral("150.00"));
        QCOMPARE(lines[0].start, QStringLiteral("2026-12-13 14:00:00"));
        // The end is the segment's start plus the four bought hours, not the instant of the
        // evaluation, and billedTo moves on to the same time.
        QCOMPARE(lines[0].end, QStringLiteral("2026-12-13 18:00:00"));
        const Segment s = f.segment(id);
        // With neither a follow-up plan nor overtime set up by this test, the buyout also ends the
        // segment.
        QCOMPARE(s.state, 1);
        QCOMPARE(s.boughtOutFlag, 1);
        QCOMPARE(s.boughtOutTo, QStringLiteral("2026-12-13 18:00:00"));
        QCOMPARE(s.billedTo, QStringLiteral("2026-12-13 18:00:00"));

        // Closed: nothing more is charged.
        f.evaluateAt(QStringLiteral("2026-12-13 23:00:00"), kBill);
        QCOMPARE(f.lines(id).size(), size_t(1));
    }

    void flaggedLinesSurviveTheBuyoutAndCountInItsTotal()
    {
        BillingFixture f;
        f.addPlan(flatPriceBuyoutPlan());
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        // A line with lp_flag 1 is not the engine's to delete, but its 60.00 counts towards the
        // buyout price. The line carries the segment id in jf_faid, which ties it to the segment
        // being tested.
        f.exec(QStringLiteral("insert into cm_zd_mxb (kd_code,xm_code,xf_number,xf_money,jf_faid,lp_flag) "
                              "values ('K001','JB',1,60,%1,1)").arg(id));
        // 60 flagged + 100 basic reach 150; the test runs once the instant is past the basic period.
        f.evaluateAt(QStringLiteral("2026-12-13 14:00:30"), kBill);
        QCOMPARE(f.lines(id).size(), size_t(2));
        // The total is already 160.00 here, yet the segment stays open because the basic period
        // runs until 16:00.
        QCOMPARE(f.segment(id).state, 0);
        // No whole minute has passed since 16:00, so no increment is due; the buyout comes from
        // the 160.00 already there. It deletes the unflagged JB line, keeps the flagged one and
        // adds MD.
        f.evaluateAt(QStringLiteral("2026-12-13 16:00:40"), kBill);
        const auto lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[0].flag + lines[1].flag, 1);
        // Sorted, because the test does not depend on the order in which the two lines are read.
        QStringList codes = {lines[0].itemCode, lines[1].itemCode};
        codes.sort();
        QCOMPARE(codes, QStringList({QStringLiteral("JB"), QStringLiteral("MD")}));
        QCOMPARE(f.segment(id).state, 1);
    }

    void overnightHoldSwitchesAtTheNextDaysOvertimeTime()
    {
        BillingFixture f;
        PlanRow night = flatPriceBuyoutPlan();
        night.name = QStringLiteral("N");
        night.buyPrice = QStringLiteral("188.00");
        night.buyLength = 8;
        night.overtime = true;
        // Only the time of day matters; 1899-12-30 is the zero day of OLE dates. The buyout falls
        // after midnight and runs to 06:00, so the switch is due at noon on the 14th.
        night.overtimeAt = QStringLiteral("1899-12-30 12:00:00");
        night.overtimePlan = QStringLiteral("D");
        f.addPlan(night);
        PlanRow day = flatPriceBuyoutPlan();
        day.name = QStringLiteral("D");
        // A basic code of its own shows which plan priced the successor's first line.
        day.basicCode = QStringLiteral("JB-D");
        day.buyout = false;
        f.addPlan(day);
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("N"), QStringLiteral("2026-12-13 22:00:00"));

        // 100 basic, then half increments of 20 each: 200 at 02:11, over 188.
        f.evaluateEvery40s(QStringLiteral("2026-12-13 22:00:00"), QStringLiteral("2026-12-14 02:12:00"), kBill);
        auto lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines[0].money, QStringLiteral("188.00"));
        QCOMPARE(lines[0].start, QStringLiteral("2026-12-13 22:00:00"));
        QCOMPARE(lines[0].end, QStringLiteral("2026-12-14 06:00:00"));
        Segment s = f.segment(id);
        // Bought out but still open: the segment has to live on until noon, since its evaluation
        // is what creates the successor.
        QCOMPARE(s.state, 0);
        QCOMPARE(s.boughtOutFlag, 1);
        QCOMPARE(s.billedTo, QStringLiteral("2026-12-14 06:00:00"));

        // Held from 06:00 until noon: nothing is charged.
        f.evaluateEvery40s(QStringLiteral("2026-12-14 06:00:00"), QStringLiteral("2026-12-14 11:59:40"), kBill);
        QCOMPARE(f.lines(id).size(), size_t(1));
        QCOMPARE(f.segments().size(), size_t(1));

        // The successor starts at 12:00:00 sharp, not at the 12:00:20 of the evaluation, and the
        // same evaluation already posts its basic charge.
        f.evaluateAt(QStringLiteral("2026-12-14 12:00:20"), kBill);
        const auto segments = f.segments();
        QCOMPARE(segments.size(), size_t(2));
        QCOMPARE(segments[0].state, 1);
        QCOMPARE(segments[1].plan, QStringLiteral("D"));
        QCOMPARE(segments[1].start, QStringLiteral("2026-12-14 12:00:00"));
        QCOMPARE(f.lines(segments[1].lsid).at(0).itemCode, QStringLiteral("JB-D"));
    }

    void overnightHoldMovesTheSwitchToTodaysOvertimeTime()
    {
        // Evaluated only days later, before the day's overtime time: the successor starts at
        // today's overtime time, in the future, and is priced once that time comes.
        BillingFixture f;
        PlanRow night = flatPriceBuyoutPlan();
        night.name = QStringLiteral("N");
        night.overtime = true;
        night.overtimeAt = QStringLiteral("1899-12-30 12:00:00");
        // With this value the successor runs on the segment's own plan, so segments[1] is on N
        // again.
        night.overtimePlan = QStringLiteral("当前计费方案");
        f.addPlan(night);
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("N"), QStringLiteral("2026-12-13 14:00:00"));
        f.evaluateEvery40s(QStringLiteral("2026-12-13 14:00:00"), QStringLiteral("2026-12-13 17:12:00"), kBill);
        QCOMPARE(f.segment(id).boughtOutFlag, 1);

        // The buyout ended at 18:00 on the 13th and no evaluation ran since. The switch is not
        // dated back to the 14th: the new segment starts at noon of the 16th, three hours ahead,
        // and so has no line yet.
        f.evaluateAt(QStringLiteral("2026-12-16 09:00:00"), kBill);
        const auto segments = f.segments();
        QCOMPARE(segments.size(), size_t(2));
        QCOMPARE(segments[1].plan, QStringLiteral("N"));
        QCOMPARE(segments[1].start, QStringLiteral("2026-12-16 12:00:00"));
        QVERIFY(f.lines(segments[1].lsid).empty());
        f.evaluateAt(QStringLiteral("2026-12-16 12:00:00"), kBill);
        QCOMPARE(f.lines(segments[1].lsid).size(), size_t(1));
    }

    void followUpPlanStartsAtTheEndOfTheBuyoutPeriod()
    {
        BillingFixture f;
        PlanRow a = flatPriceBuyoutPlan();
        a.chargeAfterBuyout = true;
        a.afterBuyoutPlan = QStringLiteral("B");
        // The follow-up is due 30 minutes after the buyout period ends, at 18:30, but it is dated
        // back to 18:00.
        a.afterBuyoutWait = 30;
        f.addPlan(a);
        PlanRow b = flatPriceBuyoutPlan();
        b.name = QStringLiteral("B");
        b.basicCode = QStringLiteral("JB-B");
        b.buyout = false;
        f.addPlan(b);
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.evaluateAt(QStringLiteral("2026-12-13 14:00:00"), kBill);
        // From 16:00 it is 71 minutes: one whole increment and an 11-minute remainder that counts
        // as a half.
        f.evaluateAt(QStringLiteral("2026-12-13 17:11:00"), kBill);  // 100 + 40 + 20 >= 150
        Segment s = f.segment(id);
        QCOMPARE(s.state, 0);
        QCOMPARE(s.boughtOutFlag, 1);
        QCOMPARE(s.billedTo, QStringLiteral("2026-12-13 18:00:00"));

        // Charging goes on after the buyout period until the follow-up is due.
        f.evaluateAt(QStringLiteral("2026-12-13 18:11:00"), kBill);
        QCOMPARE(f.lines(id).size(), size_t(2));
        // Eleven minutes past 18:00 bring a half increment on plan A, next to the MD line, up to
        // 18:30.
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 18:30:00"));

        f.evaluateAt(QStringLiteral("2026-12-13 18:30:00"), kBill);
        const auto segments = f.segments();
        QCOMPARE(segments.size(), size_t(2));
        QCOMPARE(segments[0].state, 1);
        QCOMPARE(segments[1].plan, QStringLiteral("B"));
        // B begins where the buyout period ended, so the half hour of waiting falls into B's first
        // charge.
        QCOMPARE(segments[1].start, QStringLiteral("2026-12-13 18:00:00"));
        QCOMPARE(f.lines(segments[1].lsid).at(0).start, QStringLiteral("2026-12-13 18:00:00"));
    }

    void secondBuyoutFollowsAtItsOwnPrice()
    {
        BillingFixture f;
        PlanRow a = flatPriceBuyoutPlan();
        a.chargeAfterBuyout = true;
        // This value asks for a second buyout on the same segment instead of a switch to another
        // plan.
        a.afterBuyoutPlan = QStringLiteral("第二次买断价");
        a.buyPrice2 = QStringLiteral("200.00");
        a.buyLength2 = 6;
        f.addPlan(a);
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.evaluateAt(QStringLiteral("2026-12-13 14:00:00"), kBill);
        f.evaluateAt(QStringLiteral("2026-12-13 17:11:00"), kBill);
        Segment s = f.segment(id);
        // The flag stays 0 so that a later evaluation can still buy out again; boughtOutTo alone
        // records the first buyout.
        QCOMPARE(s.boughtOutFlag, 0);  // second buyout pending
        QCOMPARE(s.boughtOutTo, QStringLiteral("2026-12-13 18:00:00"));

        // 150 + increments after 18:00: 150 + 40 + 20 = 210 at 19:11 reaches 200.
        f.evaluateAt(QStringLiteral("2026-12-13 19:11:00"), kBill);
        const auto lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines[0].itemCode, QStringLiteral("MD2"));
        QCOMPARE(lines[0].money, QStringLiteral("200.00"));
        // The six hours count from the segment's start at 14:00, not from the end of the first
        // buyout at 18:00. The MD2 line takes the place of the MD line and of the increments after
        // it.
        QCOMPARE(lines[0].end, QStringLiteral("2026-12-13 20:00:00"));
        s = f.segment(id);
        QCOMPARE(s.state, 1);
        QCOMPARE(s.boughtOutFlag, 1);
        QCOMPARE(s.billedTo, QStringLiteral("2026-12-13 20:00:00"));
    }
};

// Builds a main() with a QCoreApplication, so no display is needed. As the class is declared in a
// .cpp file, its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestBuyout)
#include "tst_buyout.moc"
