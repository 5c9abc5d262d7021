/*
 * Builds the billing plans of the demonstration data in memory, one filled PlanRow after another,
 * and supplies the names by which they are known. Plans refer to each other by name: the buyout
 * plan points to the follow-up plan and the day plan to the overnight plan. The small name
 * functions give those links, the plan rows and the seeded segments one common spelling, so a
 * renamed plan stays connected.
 */
#include "app/demo_plans.h"

namespace bathsrv::demo_data {

QString hourPlan() { return QStringLiteral("包房计时"); }
QString minutePlan() { return QStringLiteral("棋牌计时"); }
QString buyoutPlan() { return QStringLiteral("足浴买断"); }
QString followUpPlan() { return QStringLiteral("足浴续钟"); }
QString dayPlan() { return QStringLiteral("客房钟点"); }
QString overnightPlan() { return QStringLiteral("客房过夜"); }
QString taskProcedure() { return QStringLiteral("sp_clear_settled_segments"); }

std::vector<PlanRow> plans()
{
    std::vector<PlanRow> out;
    PlanRow hour;
    hour.name = hourPlan();
    hour.unit = QStringLiteral("小时");
    hour.basicCode = QStringLiteral("BF01");
    hour.basicName = QStringLiteral("包房费");
    hour.incCode = QStringLiteral("BF02");
    hour.incName = QStringLiteral("包房加时费");
    hour.basicLength = 2;
    hour.basicPrice = QStringLiteral("100.00");
    hour.incLength = 1;
    hour.incPrice = QStringLiteral("40.00");
    hour.halfThreshold = 10;
    hour.wholeThreshold = 30;
    out.push_back(hour);

    PlanRow minute;
    minute.name = minutePlan();
    minute.unit = QStringLiteral("分钟");
    minute.basicCode = QStringLiteral("QP01");
    minute.basicName = QStringLiteral("棋牌室费");
    minute.incCode = QStringLiteral("QP02");
    minute.incName = QStringLiteral("棋牌室加时费");
    // Lengths count in the plan's own unit, here minutes where the other plans use hours: 60
    // minutes for 50.00, then steps of 15 for 10.00. The demonstration's 70-minute segment is 10
    // minutes into the first step.
    minute.basicLength = 60;
    minute.basicPrice = QStringLiteral("50.00");
    minute.incLength = 15;
    minute.incPrice = QStringLiteral("10.00");
    minute.halfThreshold = 2;
    minute.wholeThreshold = 5;
    out.push_back(minute);

    PlanRow buyout;
    buyout.name = buyoutPlan();
    buyout.unit = QStringLiteral("小时");
    buyout.basicCode = QStringLiteral("ZY01");
    buyout.basicName = QStringLiteral("足浴包间费");
    buyout.incCode = QStringLiteral("ZY02");
    buyout.incName = QStringLiteral("足浴包间加时费");
    buyout.basicLength = 2;
    buyout.basicPrice = QStringLiteral("100.00");
    buyout.incLength = 1;
    buyout.incPrice = QStringLiteral("40.00");
    buyout.halfThreshold = 10;
    buyout.wholeThreshold = 30;
    buyout.buyout = true;
    buyout.buyCode = QStringLiteral("ZY03");
    buyout.buyName = QStringLiteral("足浴包间买断");
    // By the basic and added prices alone, three hours come to 140.00 and four to 180.00, so the
    // buyout price of 168.00 falls between them.
    buyout.buyPrice = QStringLiteral("168.00");
    buyout.buyLength = 5;
    buyout.chargeAfterBuyout = true;
    // This name must match a row in the same list; without the followUp row below, the buyout plan
    // would point to a plan that is not seeded.
    buyout.afterBuyoutPlan = followUpPlan();
    out.push_back(buyout);

    PlanRow followUp;
    followUp.name = followUpPlan();
    followUp.unit = QStringLiteral("小时");
    followUp.basicCode = QStringLiteral("ZY04");
    followUp.basicName = QStringLiteral("足浴续钟费");
    // Code, name, length and price are the same for the basic and the added part, so each hour is
    // one more 30.00 of the same item.
    followUp.incCode = QStringLiteral("ZY04");
    followUp.incName = QStringLiteral("足浴续钟费");
    followUp.basicLength = 1;
    followUp.basicPrice = QStringLiteral("30.00");
    followUp.incLength = 1;
    followUp.incPrice = QStringLiteral("30.00");
    followUp.halfThreshold = 10;
    followUp.wholeThreshold = 30;
    out.push_back(followUp);

    PlanRow day;
    day.name = dayPlan();
    day.unit = QStringLiteral("小时");
    day.basicCode = QStringLiteral("KF01");
    day.basicName = QStringLiteral("客房钟点费");
    day.incCode = QStringLiteral("KF02");
    day.incName = QStringLiteral("客房加时费");
    day.basicLength = 3;
    day.basicPrice = QStringLiteral("88.00");
    day.incLength = 1;
    day.incPrice = QStringLiteral("25.00");
    day.halfThreshold = 10;
    day.wholeThreshold = 30;
    day.overtime = true;
    day.overtimeOnStartDay = true;
    // The time of day, 23:00, is what matters here; the date is day zero of OLE Automation dates.
    day.overtimeAt = QStringLiteral("1899-12-30 23:00:00");
    day.overtimePlan = overnightPlan();
    out.push_back(day);

    PlanRow overnight;
    overnight.name = overnightPlan();
    overnight.unit = QStringLiteral("小时");
    overnight.basicCode = QStringLiteral("KF03");
    overnight.basicName = QStringLiteral("过夜费");
    // Added hours share code, name and price with the day plan; only the basic charge has its own
    // code.
    overnight.incCode = QStringLiteral("KF02");
    overnight.incName = QStringLiteral("客房加时费");
    overnight.basicLength = 12;
    overnight.basicPrice = QStringLiteral("168.00");
    overnight.incLength = 1;
    overnight.incPrice = QStringLiteral("25.00");
    overnight.halfThreshold = 10;
    overnight.wholeThreshold = 30;
    out.push_back(overnight);
    return out;
}

}  // namespace bathsrv::demo_data
