#include "platform/service_notifier.h"

#include <systemd/sd-daemon.h>

namespace bathsrv::platform {

bool notifyServiceManager(const std::string& assignments)
{
    // 0: no socket to send to; the environment is left as it is, so the watchdog and later
    // messages keep their channel.
    return sd_notify(0, assignments.c_str()) >= 0;
}

std::uint64_t watchdogIntervalUsec()
{
    std::uint64_t usec = 0;
    return sd_watchdog_enabled(0, &usec) > 0 ? usec : 0;
}

}  // namespace bathsrv::platform
