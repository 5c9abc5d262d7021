#include "app/command_connect.h"

#include "app/commands.h"
#include "app/console.h"
#include "db/service_data_module.h"
#include "shared/failure.h"

namespace bathsrv {

int connectForCommand(TDMMain& dm)
{
    QString driverLine;
    dm.setDriverLog([&driverLine](const QString& line) {
        driverLine = line;
        console::err(line);
    });
    try {
        return dm.ConnectDatabase() ? kExitOk : kExitNoDatabase;
    } catch (const Failure& failure) {
        console::out(failure.message());
        // Said once: a driver that cannot be had is both the driver line and the error.
        if (!dm.lastConnectError().isEmpty() && dm.lastConnectError() != driverLine)
            console::err(dm.lastConnectError());
    }
    return kExitNoDatabase;
}

}  // namespace bathsrv
