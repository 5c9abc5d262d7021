#pragma once

#include "db/schema_installer.h"
#include "shared/day_time.h"

#include <QString>
#include <QStringList>

namespace bathsrv {

class SqlConnection;

// Demonstration data for a new installation, so the service has something to bill from its
// first minute: billing plans of every kind the engine prices (an hour plan, a minute plan, a
// buyout with a follow-up plan, a day plan that switches to an overnight plan at 23:00, and the
// overnight plan), open bills whose first segments started over the last hours, one bill
// already settled, workstation rows in sys_netnode, and a scheduled task with the stored
// procedures it may name (the procedures only where the embedded database keeps its own
// catalogue of them).
namespace demo_data {

// Item names, plan names and rooms of the demonstration, for tests and the printed summary.
QString hourPlan();       // "包房计时"
QString minutePlan();     // "棋牌计时"
QString buyoutPlan();     // "足浴买断"
QString followUpPlan();   // "足浴续钟"
QString dayPlan();        // "客房钟点"
QString overnightPlan();  // "客房过夜"
QString taskProcedure();  // the procedure the demonstration task runs

}  // namespace demo_data

// Seeds the demonstration data when the database holds no billing plan yet; a database with
// plans is left exactly as it is, so seeding twice adds nothing. Start times are counted back
// from `now`. Everything is written in one transaction: a failure leaves nothing behind and
// raises what the connection raised. Returns the lines to show the operator.
QStringList seedDemoDatabase(SqlConnection& connection, SqlDialect dialect, DayTime now);

}  // namespace bathsrv
