// Failures in the middle of pricing: every write that fails leaves its segment as if it had not
// been priced, and the next pass bills exactly what a pass without the failure would have.
// Plans that cannot advance, and rows the engine cannot price, are reported and skipped.
#include "db/connection_failure.h"
#include "shared/failure.h"
#include "support/billing_fixture.h"

#include <QTest>

#include <sqlite3.h>

using namespace bathsrv;
using namespace bathsrv::test;

namespace {

const QString kBill = QStringLiteral("K001");

// Basic charge, whole increments and a whole part (18:45:10), a first buyout in the same
// evaluation, and a switch to the follow-up plan priced at once (19:31:00).
const QStringList kInstants = {
    QStringLiteral("2026-12-13 14:00:30"),
    QStringLiteral("2026-12-13 18:45:10"),
    QStringLiteral("2026-12-13 19:31:00"),
    QStringLiteral("2026-12-13 20:05:00"),
};

void setUpScenario(BillingFixture& f)
{
    PlanRow a = standardHourPlan();
    a.buyout = true;
    a.buyPrice = QStringLiteral("200.00");
    a.buyLength = 5;
    a.chargeAfterBuyout = true;
    a.afterBuyoutPlan = QStringLiteral("B");
    a.afterBuyoutWait = 30;
    f.addPlan(a);
    PlanRow b;
    b.name = QStringLiteral("B");
    b.basicCode = QStringLiteral("JB-B");
    b.basicLength = 1;
    b.basicPrice = QStringLiteral("50.00");
    b.halfThreshold = 10;
    f.addPlan(b);
    f.openBill(kBill);
    f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
}

// Runs one pass at the instant; a failure of the pass itself is swallowed (the service logs it
// and tries again at the next tick).
void pass(BillingFixture& f, const QString& instant)
{
    try {
        f.passAt(instant);
    } catch (const Failure&) {
    }
}

// Runs SQLite's own dialect on the fixture's file through a connection of its own; the error
// text, or empty.
QString ownExec(const BillingFixture& f, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(f.dir().file(QStringLiteral("zy_sos.db")).toUtf8().constData(), &db);
    QString error;
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return error;
}

QString linesOnly(const BillingFixture& f)
{
    QStringList out;
    for (const DetailLine& l : f.lines())
        out << QStringLiteral("%1 %2 %3 %4 %5 %6").arg(l.segment).arg(l.itemCode, l.quantity, l.money, l.start, l.end);
    return out.join(QLatin1Char('\n'));
}

}  // namespace

class TestBillingFaults : public QObject {
    Q_OBJECT

    QString m_clean;
    QList<int> m_writesPerPass;

private Q_SLOTS:
    void initTestCase()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        setUpScenario(f);
        for (const QString& instant : kInstants) {
            const int before = f.connection().writesSeen;
            pass(f, instant);
            m_writesPerPass << f.connection().writesSeen - before;
        }
        QVERIFY(f.log().isEmpty());
        m_clean = f.snapshot();
        // The scenario does what it is meant to cover.
        QVERIFY(m_clean.contains(QStringLiteral(" MD ")));
        QVERIFY(m_clean.contains(QStringLiteral(" JB-B ")));
        QVERIFY(m_clean.contains(QStringLiteral("zt=1")));
    }

    void eachFailedWriteIsRepairedByTheNextPass_data()
    {
        QTest::addColumn<int>("instant");
        QTest::addColumn<int>("write");
        for (int i = 0; i < kInstants.size(); ++i) {
            for (int w = 1; w <= m_writesPerPass.at(i); ++w)
                QTest::addRow("%s write %d", qPrintable(kInstants.at(i).mid(11)), w) << i << w;
        }
    }
    void eachFailedWriteIsRepairedByTheNextPass()
    {
        QFETCH(int, instant);
        QFETCH(int, write);
        BillingFixture f;
        setUpScenario(f);
        for (int i = 0; i < instant; ++i)
            pass(f, kInstants.at(i));

        const QString linesBefore = linesOnly(f);
        const auto segmentsBefore = f.segments();
        f.connection().failWriteNumber = f.connection().writesSeen + write;
        pass(f, kInstants.at(instant));
        f.connection().failWriteNumber = 0;

        // Nothing of the failed segment's pricing stays behind. A failure while the successor of
        // a switch is priced leaves the switch itself done and the successor unpriced.
        QCOMPARE(linesOnly(f), linesBefore);
        const auto segmentsAfter = f.segments();
        if (segmentsAfter.size() == segmentsBefore.size()) {
            for (size_t i = 0; i < segmentsAfter.size(); ++i) {
                QCOMPARE(segmentsAfter[i].billedTo, segmentsBefore[i].billedTo);
                QCOMPARE(segmentsAfter[i].state, segmentsBefore[i].state);
                QCOMPARE(segmentsAfter[i].boughtOutTo, segmentsBefore[i].boughtOutTo);
            }
        } else {
            QCOMPARE(segmentsAfter.size(), segmentsBefore.size() + 1);
            QCOMPARE(segmentsAfter.back().billedTo, segmentsAfter.back().start);
        }

        // The next pass at the same instant, and the rest of the evening, bill as if nothing failed.
        pass(f, kInstants.at(instant));
        for (int i = instant + 1; i < kInstants.size(); ++i)
            pass(f, kInstants.at(i));
        QCOMPARE(f.snapshot(), m_clean);
    }

    void aLostConnectionEndsThePassAndKeepsThePage()
    {
        BillingFixture f;
        setUpScenario(f);
        f.connection().failWriteNumber = f.connection().writesSeen + 2;  // the basic line, after the delete
        f.connection().failAsLostConnection = true;
        f.engine().pass.BillingPageOffset = 0;
        f.setNow(kInstants.first());
        try {
            f.engine().RunBillingPass();
            QFAIL("the pass should have failed");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), failure_text::disconnected());
            QVERIFY(IsConnectionFailureText(failure.message()));
        }
        QCOMPARE(f.engine().pass.BillingPageOffset, qint64(0));
        QVERIFY(f.lines().empty());
    }

    // A page query that fails for an ordinary reason ends the pass with "连接已断开!" as before,
    // but not as a lost connection: the service stays connected and tries again.
    void anUnreadablePageIsNoLostConnection()
    {
        BillingFixture f;
        setUpScenario(f);
        QCOMPARE(ownExec(f, "alter table cm_zd_jfb rename column jf_zt to jf_zt_away"), QString());
        f.setNow(kInstants.first());
        f.engine().pass.BillingPageOffset = 5;
        try {
            f.engine().RunBillingPass();
            QFAIL("the pass should have failed");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("连接已断开!"));
            QCOMPARE(failure.kind(), FailureKind::General);
        }
        QCOMPARE(f.log(), QStringList{QStringLiteral("no such column: jf_zt")});
        QCOMPARE(f.engine().pass.BillingPageOffset, qint64(5));
        QVERIFY(f.lines().empty());
    }

    // A lock or statement time-out inside a bill ends the pass at once: the rest of the page
    // would only wait for the same lock. The pass keeps the kind, and the page.
    void aBusyDatabaseEndsThePassAndKeepsThePage()
    {
        BillingFixture f;
        setUpScenario(f);
        f.openBill(QStringLiteral("K002"));
        f.addSegment(QStringLiteral("K002"), QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.connection().failWriteNumber = f.connection().writesSeen + 2;  // the first basic line, after the delete
        f.connection().failAsBusy = true;
        f.engine().pass.BillingPageOffset = 0;
        f.setNow(kInstants.first());
        try {
            f.engine().RunBillingPass();
            QFAIL("the pass should have failed");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("连接已断开!"));
            QCOMPARE(failure.kind(), FailureKind::Busy);
        }
        QCOMPARE(f.log(), QStringList{QStringLiteral("injected failure of write 2")});
        QCOMPARE(f.engine().pass.BillingPageOffset, qint64(0));
        // Neither bill was charged: the second was not even tried.
        QVERIFY(f.lines().empty());
        f.connection().failWriteNumber = 0;
        f.passAt(kInstants.first());
        QCOMPARE(int(f.lines().size()), 2);
    }

    // A front-desk program that keeps a read transaction open does not hold up the pass.
    void anOpenReaderDoesNotHoldUpThePass()
    {
        BillingFixture f;
        setUpScenario(f);
        sqlite3* reader = nullptr;
        QCOMPARE(sqlite3_open(f.dir().file(QStringLiteral("zy_sos.db")).toUtf8().constData(), &reader), SQLITE_OK);
        QCOMPARE(sqlite3_exec(reader, "begin; select count(*) from cm_zd_jfb; select count(*) from cm_zd_mxb;",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        f.passAt(kInstants.first());
        QCOMPARE(int(f.lines().size()), 1);
        QVERIFY(f.log().isEmpty());
        QCOMPARE(sqlite3_exec(reader, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(reader);
    }

    void plansThatCannotAdvanceAreReportedAndSkipped_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("basicLength");
        QTest::addColumn<int>("incLength");
        QTest::addColumn<int>("badLines");
        QTest::addColumn<QString>("column");
        QTest::newRow("minute plan, increment length 0") << QStringLiteral("分钟") << 60 << 0 << 1 << QStringLiteral("jb_jzzc");
        QTest::newRow("minute plan, negative increment") << QStringLiteral("分钟") << 60 << -15 << 1 << QStringLiteral("jb_jzzc");
        QTest::newRow("hour plan, increment length 0") << QStringLiteral("小时") << 1 << 0 << 1 << QStringLiteral("jb_jzzc");
        QTest::newRow("basic length 0") << QStringLiteral("小时") << 0 << 1 << 0 << QStringLiteral("jb_jbzc");
    }
    void plansThatCannotAdvanceAreReportedAndSkipped()
    {
        QFETCH(QString, unit);
        QFETCH(int, basicLength);
        QFETCH(int, incLength);
        QFETCH(int, badLines);
        QFETCH(QString, column);
        BillingFixture f;
        PlanRow bad;
        bad.name = QStringLiteral("坏方案");
        bad.unit = unit;
        bad.basicLength = basicLength;
        bad.incLength = incLength;
        f.addPlan(bad);
        f.addPlan(PlanRow());
        f.openBill(QStringLiteral("BAD"));
        f.openBill(QStringLiteral("GOOD"));
        const qint64 badId = f.addSegment(QStringLiteral("BAD"), QStringLiteral("坏方案"), QStringLiteral("2026-12-13 14:00:00"));
        const qint64 goodId = f.addSegment(QStringLiteral("GOOD"), QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));

        for (const char* t : {"2026-12-13 14:00:00", "2026-12-13 17:30:00", "2026-12-13 18:30:00", "2026-12-13 19:30:00"})
            f.passAt(QString::fromLatin1(t));

        QCOMPARE(int(f.lines(badId).size()), badLines);
        for (const DetailLine& l : f.lines(badId))
            QCOMPARE(l.quantity, QStringLiteral("1.00"));  // the basic line, never charged twice
        QCOMPARE(f.segment(goodId).billedTo, QStringLiteral("2026-12-13 19:00:00"));
        QVERIFY(!f.log().isEmpty());
        for (const QString& line : f.log()) {
            QVERIFY2(line.contains(QStringLiteral("BAD")) && line.contains(QStringLiteral("坏方案"))
                         && line.contains(column),
                     qPrintable(line));
        }
    }

    void unreadableRowsAreReportedAndSkipped_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("NULL start") << QStringLiteral("update cm_zd_jfb set jf_ksjztime=NULL, jf_zhjztime=NULL where kd_code='BAD'")
                                    << QStringLiteral("为空");
        QTest::newRow("text in a length") << QStringLiteral("update cm_zd_jffa set jb_jbzc='two' where fa_name='X'")
                                          << QStringLiteral("jb_jbzc");
        QTest::newRow("unreadable date") << QStringLiteral("update cm_zd_jfb set jf_zhjztime='soon' where kd_code='BAD'")
                                         << QStringLiteral("jf_zhjztime");
        QTest::newRow("absurd length") << QStringLiteral("update cm_zd_jffa set jb_jbzc=9000000000000000000 where fa_name='X'")
                                       << QStringLiteral("jb_jbzc");
        QTest::newRow("bought out without an end")
            << QStringLiteral("update cm_zd_jfb set jf_mdflag=1, jf_zhjztime='2026-12-13 15:00:00' where kd_code='BAD'")
            << QStringLiteral("jf_mdtime");
    }
    void unreadableRowsAreReportedAndSkipped()
    {
        QFETCH(QString, damage);
        QFETCH(QString, mentions);
        BillingFixture f;
        PlanRow x;
        x.name = QStringLiteral("X");
        x.buyout = true;
        x.chargeAfterBuyout = true;
        x.afterBuyoutPlan = QStringLiteral("A");
        f.addPlan(x);
        f.addPlan(PlanRow());
        f.openBill(QStringLiteral("BAD"));
        f.openBill(QStringLiteral("GOOD"));
        f.addSegment(QStringLiteral("BAD"), QStringLiteral("X"), QStringLiteral("2026-12-13 14:00:00"));
        const qint64 goodId = f.addSegment(QStringLiteral("GOOD"), QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.exec(damage);
        f.passAt(QStringLiteral("2026-12-13 16:30:00"));

        QCOMPARE(f.segment(goodId).billedTo, QStringLiteral("2026-12-13 16:00:00"));
        QCOMPARE(f.segments().size(), size_t(2));
        QCOMPARE(f.lines().size(), size_t(1));
        QCOMPARE(f.log().size(), 1);
        QVERIFY2(f.log().first().contains(QStringLiteral("BAD")) && f.log().first().contains(mentions),
                 qPrintable(f.log().first()));
    }

    void aWeekOfBacklogIsPricedInOnePass()
    {
        BillingFixture f;
        PlanRow p;
        p.unit = QStringLiteral("分钟");
        p.basicLength = 60;
        p.incLength = 15;
        p.incPrice = QStringLiteral("10.00");
        f.addPlan(p);
        f.openBill(kBill);
        const qint64 id = f.addSegment(kBill, QStringLiteral("A"), QStringLiteral("2026-12-06 10:00:00"));
        f.passAt(QStringLiteral("2026-12-06 10:00:00"));
        f.passAt(QStringLiteral("2026-12-13 11:00:00"));
        // Seven days after the first hour: 7 × 96 increments.
        QCOMPARE(f.lines(id).at(1).quantity, QStringLiteral("672.00"));
        QCOMPARE(f.lines(id).at(1).money, QStringLiteral("6720.00"));
        QCOMPARE(f.segment(id).billedTo, QStringLiteral("2026-12-13 11:00:00"));
        QVERIFY(f.log().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBillingFaults)
#include "tst_billing_faults.moc"
