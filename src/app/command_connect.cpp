#include "app/command_connect.h"

#include "app/commands.h"
#include "app/console.h"
#include "db/service_data_module.h"
#include "shared/failure.h"

namespace bathsrv {

int connectForCommand(TDMMain& dm)
{
    try {
        return dm.ConnectDatabase() ? kExitOk : kExitNoDatabase;
    } catch (const Failure& failure) {
        console::out(failure.message());
        if (!dm.lastConnectError().isEmpty())
            console::err(dm.lastConnectError());
    }
    return kExitNoDatabase;
}

}  // namespace bathsrv
