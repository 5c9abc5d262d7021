#pragma once

#include <cstdint>
#include <string>

namespace bathsrv::platform {

// The channel to the service manager that started this process (systemd's notify socket).
// Everything here does nothing, successfully, when the process was not started with such a
// channel (no NOTIFY_SOCKET) and on systems that have none (Windows).

// Sends one or more newline-separated "KEY=value" assignments ("READY=1", "STATUS=...",
// "WATCHDOG=1", "STOPPING=1"). False only when a channel exists and the message could not be
// sent; never raises.
bool notifyServiceManager(const std::string& assignments);

// The interval within which the service manager expects "WATCHDOG=1", in microseconds: the
// value of WATCHDOG_USEC when it is set and WATCHDOG_PID is absent or names this process;
// 0 otherwise (no watchdog for this process).
std::uint64_t watchdogIntervalUsec();

}  // namespace bathsrv::platform
