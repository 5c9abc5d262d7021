#pragma once

// How the task runner's process meets the machine's service manager.
// No Qt types here: the Windows implementation is plain Win32.

namespace bathsrv::taskrunner {

// The runner's whole life: returns the process exit code.
using ServiceBody = int (*)();
// Asks the body to stop; called on a thread of the service manager's, so it may only post.
using StopRequest = void (*)();

// Windows: registers with the Service Control Manager and runs `body` as the service,
// reporting running and stopped and passing stop and shut-down controls to `stop`; started
// from a console instead, it runs `body` directly. Linux: systemd runs the process as it is
// (Type=simple, SIGTERM to stop), so this runs `body` directly.
int runService(ServiceBody body, StopRequest stop);

// How runService found the process started.
enum class Launch {
    Direct,          // Linux: as it is (by systemd or by hand); stop signals arrive as signals
    ServiceManager,  // Windows: by the Service Control Manager; stops come through runService
    Console,         // Windows: from a console; Ctrl+C and the console's close are the stops
};
// Valid once runService has called the body.
Launch howLaunched();

// A descriptor that becomes readable when SIGTERM or SIGINT arrived (a self-pipe written by
// the signal handler, which does nothing else); -1 when the handlers could not be installed
// or the system has no such signals. Installs once; later calls return the same descriptor.
int stopSignalDescriptor();
// Empties the descriptor after it turned readable; requests that came together count as one.
void drainStopSignals(int descriptor);

}  // namespace bathsrv::taskrunner
