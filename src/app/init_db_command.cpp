/*
 * Prepares a database for the service: connects, installs the missing tables and, when asked,
 * seeds demo data. The SQL dialect follows the driver that the connected settings name, so the
 * connection has to succeed before anything else is chosen. Results and failures go to stdout.
 */
#include "app/commands.h"

#include "app/command_connect.h"
#include "app/console.h"
#include "app/headless_error_box.h"
#include "db/connection_factory.h"
#include "app/demo_database.h"
#include "db/schema_installer.h"
#include "db/service_data_module.h"
#include "shared/clock.h"
#include "shared/failure.h"

namespace bathsrv {

int runInitDb(const AppDirectory& appDir, bool demo)
{
    // stdout is this command's service log.
    HeadlessErrorBox errorBox([](const QString& line) { console::out(line); });
    // Connects exactly as the service does, except that a missing SQLite file is created.
    TDMMain dm(appDir, errorBox, [&appDir](const ConnectionSettings& settings) {
        return createConnection(settings, appDir, OpenMode::CreateIfMissing);
    });
    if (const int status = connectForCommand(dm); status != kExitOk)
        return status;

    const SqlDialect dialect =
        dm.connectionSettings().driver == DatabaseDriver::Sqlite ? SqlDialect::Sqlite : SqlDialect::SqlServer;
    // Tables come before demo rows, which need them. A Failure in either step ends the command
    // with kExitFailures, and lines already printed stay printed.
    try {
        for (const QString& line : installMissingTables(*dm.adoConnection(), dialect))
            console::out(line);
        if (demo) {
            for (const QString& line : seedDemoDatabase(*dm.adoConnection(), dialect, SystemClock().now()))
                console::out(line);
        }
    } catch (const Failure& failure) {
        console::out(failure.message());
        return kExitFailures;
    }
    return kExitOk;
}

}  // namespace bathsrv
