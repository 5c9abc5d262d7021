// What a billing pass reports about itself for the service's status: bills evaluated,
// segments priced and detail lines written, with a rolled-back segment's work left out.
#include "billing/billing_figures.h"
#include "shared/failure.h"
#include "support/billing_fixture.h"
#include "support/plan_rows.h"

#include <QTest>

using namespace bathsrv;
using namespace bathsrv::test;

namespace {

// Two bills on the two-hour plan, opened at 14:00; two hours later both owe an increment.
void setUp(BillingFixture& f)
{
    f.addPlan(standardHourPlan());
    f.openBill(QStringLiteral("K001"));
    f.openBill(QStringLiteral("K002"));
    f.addSegment(QStringLiteral("K001"), QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
    f.addSegment(QStringLiteral("K002"), QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
}

}  // namespace

class TestBillingFigures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void figuresOfAPass_data()
    {
        QTest::addColumn<QString>("instant");
        QTest::addColumn<int>("failFromEnd");  // 0: no failure; n: the pass's n-th write from its end fails
        QTest::addColumn<int>("bills");
        QTest::addColumn<int>("segments");
        QTest::addColumn<int>("lines");
        QTest::newRow("basic charges") << QStringLiteral("2026-12-13 14:00:30") << 0 << 2 << 2 << 2;
        // The second segment writes its line, then its billed-up-to time: either failing undoes both.
        QTest::newRow("second segment's last write fails") << QStringLiteral("2026-12-13 14:00:30") << 1 << 2 << 1 << 1;
        QTest::newRow("second segment's line fails") << QStringLiteral("2026-12-13 14:00:30") << 2 << 2 << 1 << 1;
    }
    void figuresOfAPass()
    {
        QFETCH(QString, instant);
        QFETCH(int, failFromEnd);
        QFETCH(int, bills);
        QFETCH(int, segments);
        QFETCH(int, lines);

        int writesOfAPass = 0;
        {
            BillingFixture clean;
            QVERIFY(clean.ok());
            setUp(clean);
            clean.passAt(instant);
            writesOfAPass = clean.connection().writesSeen;
        }
        BillingFixture f;
        QVERIFY(f.ok());
        setUp(f);
        if (failFromEnd > 0)
            f.connection().failWriteNumber = writesOfAPass - failFromEnd + 1;
        f.passAt(instant);
        const BillingFigures figures = f.engine().lastPassFigures();
        QCOMPARE(figures.bills, bills);
        QCOMPARE(figures.segments, segments);
        QCOMPARE(figures.linesWritten, lines);
        QCOMPARE(int(f.lines().size()), lines);
    }

    // A later pass starts from zero; increments go into a line of their own.
    void eachPassCountsItsOwn()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        setUp(f);
        f.passAt(QStringLiteral("2026-12-13 14:00:30"));
        f.passAt(QStringLiteral("2026-12-13 14:00:30"));
        QCOMPARE(f.engine().lastPassFigures().bills, 2);
        QCOMPARE(f.engine().lastPassFigures().segments, 0);  // charged in advance: nothing to price
        QCOMPARE(f.engine().lastPassFigures().linesWritten, 0);
        f.passAt(QStringLiteral("2026-12-13 16:40:00"));
        QCOMPARE(f.engine().lastPassFigures().segments, 2);
        QCOMPARE(f.engine().lastPassFigures().linesWritten, 2);
        QCOMPARE(int(f.lines().size()), 4);
    }

    // A pass that fails before any bill keeps nothing of the one before.
    void aFailedPassCountsWhatItDid()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        setUp(f);
        f.passAt(QStringLiteral("2026-12-13 14:00:30"));
        f.connection().failWriteNumber = f.connection().writesSeen + 1;  // the pass's first statement
        QVERIFY_THROWS_EXCEPTION(Failure, f.passAt(QStringLiteral("2026-12-13 16:40:00")));
        QCOMPARE(f.engine().lastPassFigures().bills, 0);
        QCOMPARE(f.engine().lastPassFigures().segments, 0);
        QCOMPARE(f.engine().lastPassFigures().linesWritten, 0);
    }
};

QTEST_GUILESS_MAIN(TestBillingFigures)
#include "tst_billing_figures.moc"
