/*
 * Linux builds get the systemd manager, constructed without naming any locations.
 */
#include "platform/service_manager.h"
#include "platform/systemd_service_manager_linux.h"

namespace bathsrv::platform {

std::unique_ptr<ServiceManager> createSystemServiceManager()
{
    return std::make_unique<SystemdServiceManager>();
}

}  // namespace bathsrv::platform
