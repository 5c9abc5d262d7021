#pragma once

#include <QString>

// Billing plan rows for tests and benchmarks.
namespace bathsrv::test {

// A billing plan row, with every rule off unless a test turns it on.
struct PlanRow {
    QString name = QStringLiteral("A");
    int type = 0;
    QString unit = QStringLiteral("小时");
    QString basicCode = QStringLiteral("JB"), basicName = QStringLiteral("基本");
    QString incCode = QStringLiteral("JZ"), incName = QStringLiteral("加时");
    QString buyCode = QStringLiteral("MD"), buyName = QStringLiteral("买断");
    QString buyCode2 = QStringLiteral("MD2"), buyName2 = QStringLiteral("买断2");
    qint64 basicLength = 2;
    QString basicPrice = QStringLiteral("100");
    qint64 incLength = 1;
    QString incPrice = QStringLiteral("40");
    qint64 wholeThreshold = 0;  // jb_jzzcfz2
    qint64 halfThreshold = 0;   // jb_jzzcfz1
    bool freeStart = false;
    qint64 freeMinutes = 0;
    bool buyout = false;
    QString buyPrice = QStringLiteral("0");
    qint64 buyLength = 0;
    bool chargeAfterBuyout = false;
    QString afterBuyoutPlan;
    qint64 afterBuyoutWait = 0;
    QString buyPrice2 = QStringLiteral("0");
    qint64 buyLength2 = 0;
    bool chargeAfterBuyout2 = false;
    QString afterBuyoutPlan2;
    qint64 afterBuyoutWait2 = 0;
    bool overtime = false;
    bool overtimeOnStartDay = false;
    QString overtimeAt = QStringLiteral("1899-12-30 00:00:00");
    QString overtimePlan;
};

// The hour plan most examples use: basic 2 hours at 100.00, increments of 1 hour at 40.00, a
// half increment in advance after 10 minutes, a whole one after 30.
inline PlanRow standardHourPlan()
{
    PlanRow p;
    p.basicLength = 2;
    p.basicPrice = QStringLiteral("100.00");
    p.incLength = 1;
    p.incPrice = QStringLiteral("40.00");
    p.halfThreshold = 10;
    p.wholeThreshold = 30;
    return p;
}

// The insert of the plan into cm_zd_jffa.
QString insertPlanStatement(const PlanRow& plan);

}  // namespace bathsrv::test
