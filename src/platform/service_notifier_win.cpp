#include "platform/service_notifier.h"

namespace bathsrv::platform {

// The Service Control Manager learns the state from the service entry itself; there is no
// notify channel to speak to.
bool notifyServiceManager(const std::string&) { return true; }

std::uint64_t watchdogIntervalUsec() { return 0; }

}  // namespace bathsrv::platform
