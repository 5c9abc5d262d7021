#pragma once

#include "billing/plan_row.h"

// Billing plan rows for tests and benchmarks.
namespace bathsrv::test {

using bathsrv::PlanRow;
using bathsrv::insertPlanStatement;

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

// The minute plan of the worked examples: basic 60 minutes at 50.00, increments of 15 minutes
// at 10.00, a half increment after 2 minutes (it has no length), a whole one after 5.
inline PlanRow standardMinutePlan()
{
    PlanRow p;
    p.unit = QStringLiteral("分钟");
    p.basicLength = 60;
    p.basicPrice = QStringLiteral("50.00");
    p.incLength = 15;
    p.incPrice = QStringLiteral("10.00");
    p.halfThreshold = 2;
    p.wholeThreshold = 5;
    return p;
}

// The hour plan with a flat price: half increments only, bought out at 150.00 for 4 hours.
inline PlanRow flatPriceBuyoutPlan()
{
    PlanRow p = standardHourPlan();
    p.wholeThreshold = 0;
    p.buyout = true;
    p.buyPrice = QStringLiteral("150.00");
    p.buyLength = 4;
    return p;
}

}  // namespace bathsrv::test
