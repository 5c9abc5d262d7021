// The pricing rules, checked on the worked examples the front desk bills by: an hour plan, a
// minute plan, overtime on the start day, and the exact minute counts at whole-minute gaps.
#include "support/billing_fixture.h"

#include <QTest>

using namespace bathsrv;
using namespace bathsrv::test;

namespace {

// Returns a new copy on each call, so a test can change its plan without touching the others. The
// expectations show its terms: 100.00 for two hours in advance, then 40.00 an hour, a half
// increment once more than 10 minutes are over and a whole one once more than 30 are.
PlanRow hourPlan()
{
    return standardHourPlan();
}

// Shared by all tests here; each builds its own BillingFixture, so no segment of one test is seen
// by another.
const QString kBill = QStringLiteral("K001");

}  // namespace

class TestTimeCharge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hourPlanChargesBasicThenHalfIncrements()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        f.addPlan(hourPlan());
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));

        // The basic charge is posted at the first evaluation for the whole two hours ahead. The
        // line's start is the segment's start, while entered keeps the instant of the evaluation.
        f.evaluateAt(QStringLiteral("2026-12-13 14:00:30"), kBill);
        auto lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines[0].itemCode, QStringLiteral("JB"));
        QCOMPARE(lines[0].quantity, QStringLiteral("1.00"));
        QCOMPARE(lines[0].money, QStringLiteral("100.00"));
        QCOMPARE(lines[0].start, QStringLiteral("2026-12-13 14:00:00"));
        QCOMPARE(lines[0].end, QStringLiteral("2026-12-13 16:00:00"));
        QCOMPARE(lines[0].entered, QStringLiteral("2026-12-13 14:00:30"));
        QCOMPARE(lines[0].enteredBy, QStringLiteral("系统"));
        QCOMPARE(lines[0].remark, QStringLiteral("自动计费"));
        QCOMPARE(lines[0].bmCode, QStringLiteral("BM1"));
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 16:00:00"));

        // Ten minutes past the basic period is not more than the 10-minute threshold.
        f.evaluateAt(QStringLiteral("2026-12-13 16:10:40"), kBill);
        QCOMPARE(f.lines(id).size(), size_t(1));

        // Seconds do not count: 16:11:20 is 11 whole minutes after 16:00, more than 10, so a half
        // increment is due. Its price stays 40.00 an hour and the quantity of 0.50 makes 20.00.
        f.evaluateAt(QStringLiteral("2026-12-13 16:11:20"), kBill);
        lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[1].itemCode, QStringLiteral("JZ"));
        QCOMPARE(lines[1].quantity, QStringLiteral("0.50"));
        QCOMPARE(lines[1].price, QStringLiteral("40.00"));
        QCOMPARE(lines[1].money, QStringLiteral("20.00"));
        QCOMPARE(lines[1].start, QStringLiteral("2026-12-13 16:00:00"));
        QCOMPARE(lines[1].end, QStringLiteral("2026-12-13 16:30:00"));
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 16:30:00"));

        // Counted from billedTo, now 16:30, another 11 minutes have passed. The second half goes
        // into the existing JZ line, which grows to 1.00 and ends at 17:00; its start does not
        // move.
        f.evaluateAt(QStringLiteral("2026-12-13 16:41:20"), kBill);
        lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[1].quantity, QStringLiteral("1.00"));
        QCOMPARE(lines[1].money, QStringLiteral("40.00"));
        QCOMPARE(lines[1].start, QStringLiteral("2026-12-13 16:00:00"));
        QCOMPARE(lines[1].end, QStringLiteral("2026-12-13 17:00:00"));
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 17:00:00"));
    }

    void hourPlanCatchesUpWholeIncrementsAndAWholePart()
    {
        BillingFixture f;
        f.addPlan(hourPlan());
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.evaluateAt(QStringLiteral("2026-12-13 14:00:30"), kBill);
        // A gap of several hours is settled in one go. From 16:00 it is 165 whole minutes: two
        // whole increments and a remainder of 45, which is more than 30 and counts as a third, so
        // 3 x 40.00 up to 19:00.
        f.evaluateAt(QStringLiteral("2026-12-13 18:45:10"), kBill);

        const auto lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[1].quantity, QStringLiteral("3.00"));
        QCOMPARE(lines[1].money, QStringLiteral("120.00"));
        QCOMPARE(lines[1].start, QStringLiteral("2026-12-13 16:00:00"));
        QCOMPARE(lines[1].end, QStringLiteral("2026-12-13 19:00:00"));
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 19:00:00"));
    }

    // The minute plan takes 50.00 for the first 60 minutes and 10.00 for each 15 minutes after
    // that, once more than 5 whole minutes are over.
    void minutePlanChargesWholeIncrementsInAdvance()
    {
        BillingFixture f;
        f.addPlan(standardMinutePlan());
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 10:00:00"));

        // The last evaluations fall 5 whole minutes after 11:00, which is not yet more than the
        // threshold.
        f.evaluateEvery40s(QStringLiteral("2026-12-13 10:00:00"), QStringLiteral("2026-12-13 11:05:20"), kBill);
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 11:00:00"));
        QCOMPARE(f.lines(id).size(), size_t(1));  // the half part of a minute plan has length 0

        // Six whole minutes after 11:00 exceed the 5-minute threshold at 11:06:00 itself.
        f.evaluateAt(QStringLiteral("2026-12-13 11:06:00"), kBill);
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 11:15:00"));
        // Checked before the next increment joins the line: entered is the instant that created
        // it.
        QCOMPARE(f.lines(id).at(1).entered, QStringLiteral("2026-12-13 11:06:00"));

        // The next increment is due 6 minutes after 11:15, so at the first evaluation from 11:21
        // on. It makes the quantity 2.00 and moves the end to 11:30; the evaluations up to 11:25
        // add nothing more.
        f.evaluateEvery40s(QStringLiteral("2026-12-13 11:06:40"), QStringLiteral("2026-12-13 11:25:00"), kBill);
        const auto lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[0].money, QStringLiteral("50.00"));
        QCOMPARE(lines[0].end, QStringLiteral("2026-12-13 11:00:00"));
        QCOMPARE(lines[1].quantity, QStringLiteral("2.00"));
        QCOMPARE(lines[1].money, QStringLiteral("20.00"));
        QCOMPARE(lines[1].end, QStringLiteral("2026-12-13 11:30:00"));
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 11:30:00"));
    }

    void minutePlanCatchUpChargesNoPartForASmallRemainder()
    {
        BillingFixture f;
        f.addPlan(standardMinutePlan());
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 10:00:00"));
        f.evaluateAt(QStringLiteral("2026-12-13 10:00:00"), kBill);
        // Sixteen minutes after 11:00 hold one whole increment of 15 minutes. The remaining minute
        // is not more than 5, so billedTo stops at 11:15 although the evaluation is later.
        f.evaluateAt(QStringLiteral("2026-12-13 11:16:10"), kBill);
        const auto lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[1].quantity, QStringLiteral("1.00"));
        QCOMPARE(lines[1].start, QStringLiteral("2026-12-13 11:00:00"));
        QCOMPARE(lines[1].end, QStringLiteral("2026-12-13 11:15:00"));
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 11:15:00"));
    }

    void hourPlanCountsExactHours()
    {
        // 20:00 to 22:00 is 120 whole minutes: two increments, no part.
        BillingFixture f;
        PlanRow p = hourPlan();
        // A threshold of 0 turns that part off; it does not charge from the first minute. So an
        // increment too many or too few can come only from the count of whole hours.
        p.halfThreshold = 0;
        p.wholeThreshold = 0;
        f.addPlan(p);
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 18:00:00"));
        f.evaluateAt(QStringLiteral("2026-12-13 18:00:00"), kBill);
        f.evaluateAt(QStringLiteral("2026-12-13 22:00:00"), kBill);
        QCOMPARE(f.lines(id).at(1).quantity, QStringLiteral("2.00"));
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 22:00:00"));
    }

    // Each row is evaluated once, against a basic period that ends at 16:00. Column names and
    // types have to match the QFETCH calls in thresholdsAreStrict.
    void thresholdsAreStrict_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("billedTo");
        QTest::newRow("remainder equal to half threshold") << QStringLiteral("2026-12-13 16:10:59")
                                                           << QStringLiteral("2026-12-13 16:00:00");
        QTest::newRow("one minute more") << QStringLiteral("2026-12-13 16:11:00") << QStringLiteral("2026-12-13 16:30:00");
        // Not above the whole threshold; the half part would end at the instant itself, so it is dropped.
        QTest::newRow("remainder equal to whole threshold") << QStringLiteral("2026-12-13 16:30:00")
                                                            << QStringLiteral("2026-12-13 16:00:00");
        // 31 minutes are more than 30, so the remainder counts as a whole increment up to 17:00.
        QTest::newRow("above whole threshold") << QStringLiteral("2026-12-13 16:31:00")
                                               << QStringLiteral("2026-12-13 17:00:00");
    }
    void thresholdsAreStrict()
    {
        QFETCH(QString, now);
        QFETCH(QString, billedTo);
        BillingFixture f;
        f.addPlan(hourPlan());
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        // This first evaluation posts the basic charge, so that the second one has nothing but
        // increments to decide.
        f.evaluateAt(QStringLiteral("2026-12-13 14:00:00"), kBill);
        f.evaluateAt(now, kBill);
        QCOMPARE(f.segment(id).billedTo, billedTo);
    }

    // Here reaching the number is enough, unlike the increment thresholds: 9:59 is 9 whole minutes
    // and charges nothing, 10:00 is 10 and charges.
    void freeStartHoldsTheBasicCharge_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("lines");
        QTest::newRow("9:59 after start") << QStringLiteral("2026-12-13 14:09:59") << 0;
        QTest::newRow("10 whole minutes") << QStringLiteral("2026-12-13 14:10:00") << 1;
    }
    void freeStartHoldsTheBasicCharge()
    {
        QFETCH(QString, now);
        QFETCH(int, lines);
        BillingFixture f;
        PlanRow p = hourPlan();
        p.freeStart = true;
        p.freeMinutes = 10;
        f.addPlan(p);
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.evaluateAt(now, kBill);
        QCOMPARE(int(f.lines(id).size()), lines);
        // The free minutes only put the charge off. Once it comes it covers the time from
        // 14:00:00, not from 14:10:00. The row that expects no line has no start to compare.
        if (lines)
            QCOMPARE(f.lines(id).at(0).start, QStringLiteral("2026-12-13 14:00:00"));
    }

    void hourPlanIncrementsOfTwoHoursCountWholeHours()
    {
        BillingFixture f;
        PlanRow p = hourPlan();
        p.incLength = 2;
        p.halfThreshold = 0;
        p.wholeThreshold = 0;
        f.addPlan(p);
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 10:00:00"));
        f.evaluateAt(QStringLiteral("2026-12-13 10:00:00"), kBill);
        // The quantity counts whole hours, three since 12:00, while each one moves billedTo by the
        // increment length of two hours: 12:00 + 3 x 2 h = 18:00.
        f.evaluateAt(QStringLiteral("2026-12-13 15:00:00"), kBill);  // three hours after the basic period
        QCOMPARE(f.lines(id).at(1).quantity, QStringLiteral("3.00"));
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 18:00:00"));
    }

    void overtimeOnTheStartDay()
    {
        BillingFixture f;
        PlanRow a = hourPlan();
        // Without the whole part, an increment before the switch can only come as halves or as
        // full hours.
        a.wholeThreshold = 0;
        a.overtime = true;
        a.overtimeOnStartDay = true;
        // The date part is the zero day of OLE dates; the switch uses the time of day, on the day
        // the segment started.
        a.overtimeAt = QStringLiteral("1899-12-30 23:00:00");
        a.overtimePlan = QStringLiteral("B");
        f.addPlan(a);
        PlanRow b = hourPlan();
        b.name = QStringLiteral("B");
        b.basicCode = QStringLiteral("JB-B");
        b.basicLength = 1;
        b.basicPrice = QStringLiteral("60.00");
        f.addPlan(b);
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 21:30:00"));

        // A basic period from 21:30 would last until 23:30, past the switch, so the time is
        // charged in increments from the start. Three halves of 20.00, due 11 minutes after 21:30,
        // 22:00 and 22:30, make 1.50 and 60.00.
        f.evaluateEvery40s(QStringLiteral("2026-12-13 21:30:00"), QStringLiteral("2026-12-13 22:59:40"), kBill);
        auto lines = f.lines(id);
        QCOMPARE(lines.size(), size_t(1));  // no basic charge: less than a basic period before 23:00
        QCOMPARE(lines[0].itemCode, QStringLiteral("JZ"));
        QCOMPARE(lines[0].quantity, QStringLiteral("1.50"));
        QCOMPARE(lines[0].money, QStringLiteral("60.00"));
        QCOMPARE(lines[0].start, QStringLiteral("2026-12-13 21:30:00"));
        QCOMPARE(lines[0].end, QStringLiteral("2026-12-13 23:00:00"));
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 23:00:00"));
        // Billed up to the switch but still open; it takes an evaluation from 23:00 on to close it
        // and add the successor.
        QCOMPARE(f.segment(id).state, 0);

        // One evaluation closes the old segment, opens the successor at 23:00:00 and prices that
        // one too. B's basic period is one hour, so its line ends at midnight of the next day.
        f.evaluateAt(QStringLiteral("2026-12-13 23:00:20"), kBill);
        const auto segments = f.segments();
        QCOMPARE(segments.size(), size_t(2));
        QCOMPARE(segments[0].state, 1);
        QCOMPARE(segments[1].plan, QStringLiteral("B"));
        QCOMPARE(segments[1].start, QStringLiteral("2026-12-13 23:00:00"));
        QCOMPARE(segments[1].bmCode, QStringLiteral("BM1"));
        QCOMPARE(segments[1].state, 0);
        // The successor is priced at once from the switch instant.
        const auto successorLines = f.lines(segments[1].lsid);
        QCOMPARE(successorLines.size(), size_t(1));
        QCOMPARE(successorLines[0].itemCode, QStringLiteral("JB-B"));
        QCOMPARE(successorLines[0].start, QStringLiteral("2026-12-13 23:00:00"));
        QCOMPARE(successorLines[0].end, QStringLiteral("2026-12-14 00:00:00"));
        // The old segment gets no further line from the evaluation that closes it.
        QCOMPARE(f.lines(id).size(), size_t(1));
    }

    // Expected results are one text: the first segment's lines in order, then the successor's
    // start if there is one. A missing or extra line or switch thus shows up in the same
    // comparison.
    void overtimeVariants_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("halfThreshold");
        QTest::addColumn<QString>("lastEvaluation");
        QTest::addColumn<QString>("expected");
        // From 21:30 one whole hour fits before 23:00. The 30 minutes left would need a part
        // increment, which threshold 0 turns off, yet the switch still comes at 23:00 and not at
        // 22:30.
        QTest::newRow("no part increments: the last half hour is not charged")
            << QStringLiteral("2026-12-13 21:30:00") << 0 << QStringLiteral("2026-12-13 23:00:20")
            << QStringLiteral("JZ 1.00 21:30-22:30 | switch at 23:00");
        // 20:00 plus two hours ends before 23:00, so the basic charge applies; two halves then
        // fill the hour up to the switch.
        QTest::newRow("started early enough for the basic period")
            << QStringLiteral("2026-12-13 20:00:00") << 10 << QStringLiteral("2026-12-13 23:00:20")
            << QStringLiteral("JB 1.00 20:00-22:00 | JZ 1.00 22:00-23:00 | switch at 23:00");
        // 23:00 had already passed when this segment began, so the start day has no switch left
        // for it. The last evaluation is still inside the basic period.
        QTest::newRow("started after the overtime time: no switch")
            << QStringLiteral("2026-12-13 23:30:00") << 10 << QStringLiteral("2026-12-14 01:29:40")
            << QStringLiteral("JB 1.00 23:30-01:30");
    }
    void overtimeVariants()
    {
        QFETCH(QString, start);
        QFETCH(int, halfThreshold);
        QFETCH(QString, lastEvaluation);
        QFETCH(QString, expected);
        BillingFixture f;
        PlanRow a = hourPlan();
        a.wholeThreshold = 0;
        a.halfThreshold = halfThreshold;
        a.overtime = true;
        a.overtimeOnStartDay = true;
        a.overtimeAt = QStringLiteral("1899-12-30 23:00:00");
        a.overtimePlan = QStringLiteral("B");
        // Plan B gets no row here; of the successor the test reads only the start.
        f.addPlan(a);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), start);
        f.openBill(kBill);
        f.evaluateEvery40s(start, lastEvaluation, kBill);

        // Date-times are texts like 2026-12-13 21:30:00, so mid(11, 5) cuts out the hour and
        // minute.
        QStringList got;
        for (const DetailLine& l : f.lines(id))
            got << QStringLiteral("%1 %2 %3-%4").arg(l.itemCode, l.quantity, l.start.mid(11, 5), l.end.mid(11, 5));
        const auto segments = f.segments();
        if (segments.size() > 1)
            got << QStringLiteral("switch at %1").arg(segments[1].start.mid(11, 5));
        QCOMPARE(got.join(QStringLiteral(" | ")), expected);
    }

    // Half of 15.25 is 7.625 and is posted as 7.62. Two such postings add up to 15.24, not the
    // 15.25 of a whole increment: the money is the sum of rounded postings and is not worked out
    // again from quantity and price.
    void halfOfAnOddPriceRoundsEachPosting()
    {
        BillingFixture f;
        PlanRow p = hourPlan();
        p.incPrice = QStringLiteral("15.25");
        // Otherwise more than 30 minutes could be charged as one whole increment, with no half to
        // round.
        p.wholeThreshold = 0;
        f.addPlan(p);
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.evaluateAt(QStringLiteral("2026-12-13 14:00:00"), kBill);
        f.evaluateAt(QStringLiteral("2026-12-13 16:11:00"), kBill);
        QCOMPARE(f.lines(id).at(1).money, QStringLiteral("7.62"));
        f.evaluateAt(QStringLiteral("2026-12-13 16:41:00"), kBill);
        QCOMPARE(f.lines(id).at(1).money, QStringLiteral("15.24"));
        QCOMPARE(f.lines(id).at(1).price, QStringLiteral("15.25"));
    }
};

// Makes this file a test program of its own, without a GUI; the moc include after it supplies the
// class's meta-object code.
QTEST_GUILESS_MAIN(TestTimeCharge)
#include "tst_time_charge.moc"
