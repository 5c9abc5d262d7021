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

}  // namespace bathsrv::test
