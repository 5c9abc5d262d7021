// The T-SQL texts the billing engine sends, byte for byte, and the order it sends them in.
#include "billing/billing_statements.h"
#include "support/billing_fixture.h"

#include <QRegularExpression>
#include <QTest>

using namespace bathsrv;
using namespace bathsrv::test;

// Pins down the SQL of the billing engine at two levels. The table-driven test compares what each
// billing_sql builder returns with a literal text; the other tests run whole passes over a fixture
// database and look at the statements sent, the page offset and the segments left. The offset
// lives in the engine's pass state and carries over from one RunBillingPass to the next, which the
// paging tests depend on. Each test that runs a pass has a fixture of its own.
class TestBillingStatements : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("expected");
        // The .999 shows that fractions are cut off, not rounded: every text built from t must say
        // 16:30:00, never 16:30:01.
        const DayTime t = at(QStringLiteral("2026-12-13 16:30:00.999"));
        QTest::newRow("delete segments of closed bills")
            << billing_sql::deleteSegmentsOfClosedBills()
            << QStringLiteral("delete cm_zd_jfb where kd_code not in (select kd_code from cm_zd_kdb where isnull(kd_status,0)=0) ");
        QTest::newRow("first page")
            << billing_sql::openSegmentPage(0)
            << QStringLiteral("select top 5 kd_code  from cm_zd_jfb  where isnull(jf_zt,0)=0    and LSID not in "
                              "(select top 0 LSID from cm_zd_jfb cm_zd_jfb where isnull(jf_zt,0)=0) ");
        // The outer top is the offset plus five, here 10 + 5 = 15, while the inner one names the
        // ten rows to leave out.
        QTest::newRow("third page")
            << billing_sql::openSegmentPage(10)
            << QStringLiteral("select top 15 kd_code  from cm_zd_jfb  where isnull(jf_zt,0)=0    and LSID not in "
                              "(select top 10 LSID from cm_zd_jfb cm_zd_jfb where isnull(jf_zt,0)=0) ");
        // A quote inside a bill code is doubled, K'1 becoming K''1, or it would end the SQL string
        // early. The inner join means that a segment whose plan name has no match gives no row.
        QTest::newRow("segments of a bill, quote doubled")
            << billing_sql::segmentsOfBill(QStringLiteral("K'1"))
            << QStringLiteral("select a.*,b.* from cm_zd_jfb a  inner join cm_zd_jffa b on a.jf_faname=b.fa_name  "
                              "where a.kd_code='K''1' and a.jf_zt=0 ");
        // The same state filter applies here, so asking for a closed segment by its id gives no
        // row.
        QTest::newRow("one segment")
            << billing_sql::segmentById(QStringLiteral("42"))
            << QStringLiteral("select a.*,b.* from cm_zd_jfb a  inner join cm_zd_jffa b on a.jf_faname=b.fa_name  "
                              "where a.LSID=42 and a.jf_zt=0 ");
        QTest::newRow("close") << billing_sql::closeSegment(42)
                               << QStringLiteral("update cm_zd_jfb set jf_zt=1 where LSID=42");
        // Start and billed-up-to time are the same instant, which marks the new segment as not yet
        // charged. The SCOPE_IDENTITY() select travels in the same batch because it only sees
        // identities made in its own scope.
        QTest::newRow("successor")
            << billing_sql::insertSegment(QStringLiteral("K1"), QStringLiteral("夜场"), QStringLiteral("B1"), t)
            << QStringLiteral("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime)  values "
                              "('K1','夜场','B1','2026-12-13 16:30:00','2026-12-13 16:30:00')  select SCOPE_IDENTITY() as id");
        QTest::newRow("billed up to, fraction dropped")
            << billing_sql::setBilledUpTo(42, t)
            << QStringLiteral("update cm_zd_jfb set jf_zhjztime='2026-12-13 16:30:00' where LSID=42");
        QTest::newRow("collecting line exists")
            << billing_sql::collectingLineExists(QStringLiteral("K1"), QStringLiteral("C"), 123)
            << QStringLiteral("select top 1 1 from cm_zd_mxb  where kd_code='K1'   and xm_code='C'   and jf_faid=123   "
                              "and isnull(lp_flag,0)=0 ");
        // Money counts in ten-thousandths: 5000 is 0.50, and 76250 is 7.625, which goes out as
        // 7.62. The isnull calls matter because NULL plus a number is NULL in SQL. The conditions
        // are those of collectingLineExists, so the line found is the line updated.
        QTest::newRow("add to collecting line")
            << billing_sql::addToCollectingLine(QStringLiteral("K1"), QStringLiteral("C"), 123, t,
                                                Money::fromUnits(5000), Money::fromUnits(76250))
            << QStringLiteral("update cm_zd_mxb  set jf_jssj='2026-12-13 16:30:00',     xf_number=isnull(xf_number,0)+0.50,"
                              "     xf_money=isnull(xf_money,0)+7.62 where kd_code='K1'   and xm_code='C'   and "
                              "jf_faid=123   and isnull(lp_flag,0)=0");
        // The three times are the start and end of the charged span, then the moment of writing.
        // Here 16:11:20 lies before the end at 16:30, since a span is charged in advance.
        QTest::newRow("insert detail line")
            << billing_sql::insertDetailLine(QStringLiteral("K1"), QStringLiteral("{G}"), QStringLiteral("C"),
                                             QStringLiteral("N"), Money::fromUnits(5000), Money::fromWhole(40),
                                             Money::fromWhole(20), at(QStringLiteral("2026-12-13 16:00:00")), t,
                                             at(QStringLiteral("2026-12-13 16:11:20")), 123, QStringLiteral("B1"))
            << QStringLiteral("insert into cm_zd_mxb  (kd_code,zd_dpk,xm_code,xm_name,xf_number,xf_price,xf_money,  "
                              "jf_kssj,jf_jssj,ld_time,ld_men,jf_faid,xf_mem,cp_bmcode)  values ('K1','{G}','C','N',"
                              "0.50,40.00,20.00,'2026-12-13 16:00:00','2026-12-13 16:30:00','2026-12-13 16:11:20',"
                              "'系统',123,'自动计费','B1')");
        // Unlike the buyout deletes, the sum has no lp_flag condition, so it also counts lines
        // those deletes would leave alone.
        QTest::newRow("sum") << billing_sql::sumSegmentMoney(123)
                             << QStringLiteral("select sum(xf_money) as sumfee   from cm_zd_mxb where jf_faid=123");
        QTest::newRow("first buyout delete")
            << billing_sql::deleteChargesForFirstBuyout(123)
            << QStringLiteral("delete cm_zd_mxb where isnull(lp_flag,0)=0 and jf_faid='123'");
        // The first buyout keeps jf_zt at 0, so the segment is still read by later passes; the
        // second sets it to 1, which takes it out of them. Both move the buyout end and the
        // billed-up-to time to the same instant.
        QTest::newRow("first buyout mark")
            << billing_sql::markFirstBuyout(123, '0', '1', t)
            << QStringLiteral("update cm_zd_jfb set jf_zt=0,jf_mdflag=1,jf_mdtime='2026-12-13 16:30:00',"
                              "jf_zhjztime='2026-12-13 16:30:00' where LSID=123");
        QTest::newRow("second buyout delete")
            << billing_sql::deleteChargesForSecondBuyout(123)
            << QStringLiteral("delete cm_zd_mxb where jf_faid='123' and isnull(lp_flag,0)=0");
        QTest::newRow("second buyout mark")
            << billing_sql::markSecondBuyout(123, '1', t)
            << QStringLiteral("update cm_zd_jfb set  jf_zt=1,jf_mdflag=1,jf_mdtime='2026-12-13 16:30:00',"
                              "jf_zhjztime='2026-12-13 16:30:00' where LSID=123");
    }
    void texts()
    {
        QFETCH(QString, built);
        QFETCH(QString, expected);
        // The comparison is exact, so doubled and trailing spaces in the expected texts count.
        QCOMPARE(built, expected);
    }

    void aPassSendsItsStatementsInOrder()
    {
        BillingFixture f;
        PlanRow p;
        f.addPlan(p);
        f.openBill(QStringLiteral("K001"));
        const qint64 id = f.addSegment(QStringLiteral("K001"), QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        // The expected statements below spell out jf_faid=1 and LSID=1, so the segment must get
        // the first id.
        QCOMPARE(id, qint64(1));
        // Setting up the fixture may send statements too; only those of the pass are to be
        // compared.
        f.connection().statements.clear();
        f.passAt(QStringLiteral("2026-12-13 14:00:30"));

        QStringList sent = f.connection().statements;
        // newid() differs on every run, so the braced value is replaced by a fixed word. The
        // pattern takes upper-case hex digits only.
        sent.replaceInStrings(QRegularExpression(QStringLiteral("\\{[0-9A-F-]{36}\\}")), QStringLiteral("{GUID}"));
        // The pass clears closed bills, lists a page, then reads the bill's segments. No JB line
        // exists yet, so it fetches a GUID and inserts one instead of adding to a line. The
        // billed-up-to time moves last, after the charge it stands for.
        const QStringList expected = {
            billing_sql::deleteSegmentsOfClosedBills(),
            billing_sql::openSegmentPage(0),
            QStringLiteral("select a.*,b.* from cm_zd_jfb a  inner join cm_zd_jffa b on a.jf_faname=b.fa_name  where "
                           "a.kd_code='K001' and a.jf_zt=0 "),
            QStringLiteral("select top 1 1 from cm_zd_mxb  where kd_code='K001'   and xm_code='JB'   and jf_faid=1   "
                           "and isnull(lp_flag,0)=0 "),
            QStringLiteral("select newid()"),
            QStringLiteral("insert into cm_zd_mxb  (kd_code,zd_dpk,xm_code,xm_name,xf_number,xf_price,xf_money,  "
                           "jf_kssj,jf_jssj,ld_time,ld_men,jf_faid,xf_mem,cp_bmcode)  values ('K001','{GUID}','JB',"
                           "'基本',1.00,100.00,100.00,'2026-12-13 14:00:00','2026-12-13 16:00:00',"
                           "'2026-12-13 14:00:30','系统',1,'自动计费','BM1')"),
            QStringLiteral("update cm_zd_jfb set jf_zhjztime='2026-12-13 16:00:00' where LSID=1"),
        };
        QCOMPARE(sent, expected);
        // The offset moves by a full page of five although only one segment was listed.
        QCOMPARE(f.engine().pass.BillingPageOffset, qint64(5));
    }

    void pagesWalkTheOpenSegmentsAndStartAgain()
    {
        // Twelve open segments, one of them with a NULL state: the pages still come to an end.
        BillingFixture f;
        f.addPlan(PlanRow());
        for (int i = 1; i <= 12; ++i) {
            const QString bill = QStringLiteral("K%1").arg(i, 2, 10, QLatin1Char('0'));
            f.openBill(bill);
            f.addSegment(bill, QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        }
        // The page query reads a NULL state as 0, but the query for a bill's segments asks for
        // jf_zt=0, which NULL does not meet. Segment 3 thus takes up a place in the pages without
        // being charged.
        f.exec(QStringLiteral("update cm_zd_jfb set jf_zt=NULL where LSID=3"));
        f.setNow(QStringLiteral("2026-12-13 14:00:30"));
        QList<qint64> offsets;
        for (int pass = 0; pass < 6; ++pass) {
            f.engine().RunBillingPass();
            offsets << f.engine().pass.BillingPageOffset;
        }
        // At offsets 0, 5 and 10 there are still segments to list, so each pass adds five. At 15
        // all twelve are left out, the page is empty and the offset returns to 0. The last two
        // passes visit bills again at the same instant and charge nothing more, as the 16:00 below
        // shows.
        QCOMPARE(offsets, QList<qint64>({5, 10, 15, 0, 5, 10}));
        // Every segment with state 0 was priced; the NULL one is listed but never priced.
        for (const Segment& s : f.segments())
            QCOMPARE(s.billedTo, s.lsid == 3 ? QStringLiteral("2026-12-13 14:00:00") : QStringLiteral("2026-12-13 16:00:00"));
    }

    // Four cases: an open bill, a closed one, one with a NULL status, which counts as open, and
    // GONE, which has no bill row at all and is deleted like a closed one.
    void segmentsOfClosedBillsAreDeleted()
    {
        BillingFixture f;
        f.addPlan(PlanRow());
        f.openBill(QStringLiteral("OPEN"));
        f.exec(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('PAID',1)"));
        f.exec(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values ('NULLSTATUS',NULL)"));
        f.addSegment(QStringLiteral("OPEN"), QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.addSegment(QStringLiteral("PAID"), QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.addSegment(QStringLiteral("NULLSTATUS"), QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.addSegment(QStringLiteral("GONE"), QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"));
        f.passAt(QStringLiteral("2026-12-13 14:00:30"));
        QStringList left;
        for (const Segment& s : f.segments())
            left << s.billCode;
        QCOMPARE(left, QStringList({QStringLiteral("OPEN"), QStringLiteral("NULLSTATUS")}));
    }

    void anEmptyPageResetsTheOffset()
    {
        BillingFixture f;
        // A page with rows would move the offset on to 25, so the 0 below can only come from the
        // reset. The database holds no segments, so the page is empty at any offset.
        f.engine().pass.BillingPageOffset = 20;
        f.setNow(QStringLiteral("2026-12-13 14:00:30"));
        f.engine().RunBillingPass();
        QCOMPARE(f.engine().pass.BillingPageOffset, qint64(0));
        QVERIFY(f.engine().pass.lastPageWasEmpty());
    }
};

// No widgets are used, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestBillingStatements)
#include "tst_billing_statements.moc"
