// The charge report on the billing engine's own output, on a real SQLite file.
#include "host/log/charge_report.h"
#include "support/billing_fixture.h"

#include <QTest>

using namespace bathsrv;
using bathsrv::test::BillingFixture;

class TestChargeReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportsNewAndChangedLinesOfOpenBills()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        f.addPlan(test::standardHourPlan());
        f.openBill(QStringLiteral("K001"));
        f.openBill(QStringLiteral("K002"));
        f.addSegment(QStringLiteral("K001"), QStringLiteral("A"), QStringLiteral("2026-12-13 14:00:00"),
                     QStringLiteral("牡丹厅"));
        ChargeReport report(f.db());
        QCOMPARE(report.changesSinceLastCall(), QStringList());

        f.passAt(QStringLiteral("2026-12-13 14:00:30"));
        const QString basic = QStringLiteral("计费 K001 牡丹厅 基本 1.00 × 100.00 = 100.00 (2026-12-13 14:00 至 2026-12-13 16:00)");
        QCOMPARE(report.changesSinceLastCall(), QStringList{basic});
        QCOMPARE(report.changesSinceLastCall(), QStringList());

        // A half increment, then the same line grown to a whole one.
        f.passAt(QStringLiteral("2026-12-13 16:11:20"));
        QCOMPARE(report.changesSinceLastCall(),
                 QStringList{QStringLiteral("计费 K001 牡丹厅 加时 0.50 × 40.00 = 20.00 (2026-12-13 16:00 至 2026-12-13 16:30)")});
        f.passAt(QStringLiteral("2026-12-13 16:41:20"));
        QCOMPARE(report.changesSinceLastCall(),
                 QStringList{QStringLiteral("计费 K001 牡丹厅 加时 1.00 × 40.00 = 40.00 (2026-12-13 16:00 至 2026-12-13 17:00)")});

        // Lines of settled bills and lines written by hand are not the engine's news.
        f.exec(QStringLiteral("insert into cm_zd_mxb (kd_code,xm_code,xm_name,xf_number,xf_price,xf_money,xf_mem) "
                              "values ('K002','X','饮料',1,10,10,'前台')"));
        f.exec(QStringLiteral("update cm_zd_kdb set kd_status=1 where kd_code='K001'"));
        QCOMPARE(report.changesSinceLastCall(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestChargeReport)
#include "tst_charge_report.moc"
