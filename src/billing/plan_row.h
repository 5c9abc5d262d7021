#pragma once

#include <QString>

namespace bathsrv {

// One row of cm_zd_jffa, with every rule off unless the plan turns it on. Used to write plans:
// the demonstration data, the tests and the benchmarks.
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

// The insert of the plan into cm_zd_jffa.
QString insertPlanStatement(const PlanRow& plan);

}  // namespace bathsrv
