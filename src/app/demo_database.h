#pragma once

#include "app/demo_plans.h"
#include "db/schema_installer.h"
#include "shared/day_time.h"

#include <QString>
#include <QStringList>

namespace bathsrv {

class SqlConnection;

// Demonstration data for a new installation, so the service has something to bill from its
// first minute: the plans of demo_plans.h, open bills whose first segments started over the last
// hours, one bill already settled, workstation rows in sys_netnode, and a scheduled task with
// the stored procedures it may name (the procedures only where the embedded database keeps its
// own catalogue of them).
//
// Seeds the demonstration data when the database holds no billing plan yet; a database with
// plans is left exactly as it is, so seeding twice adds nothing. Start times are counted back
// from `now`. Everything is written in one transaction: a failure leaves nothing behind and
// raises what the connection raised. Returns the lines to show the operator.
QStringList seedDemoDatabase(SqlConnection& connection, SqlDialect dialect, DayTime now);

}  // namespace bathsrv
