#pragma once

#include "billing/plan_row.h"

#include <QString>

#include <vector>

// The billing plans of the demonstration data: one of every kind the engine prices.
namespace bathsrv::demo_data {

// Item names, plan names and rooms of the demonstration, for tests and the printed summary.
QString hourPlan();       // "包房计时"
QString minutePlan();     // "棋牌计时"
QString buyoutPlan();     // "足浴买断"
QString followUpPlan();   // "足浴续钟"
QString dayPlan();        // "客房钟点"
QString overnightPlan();  // "客房过夜"
QString taskProcedure();  // the procedure the demonstration task runs

// An hour plan, a minute plan, a buyout with a follow-up plan, a day plan that switches to an
// overnight plan at 23:00, and the overnight plan.
std::vector<PlanRow> plans();

}  // namespace bathsrv::demo_data
