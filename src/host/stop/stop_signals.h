#pragma once

// The operating system's requests to stop this process, caught so the service can run its
// close query and end normally: SIGTERM, SIGINT and SIGHUP on Linux; Ctrl+C, Ctrl+Break and
// the console's close, log-off and shut-down events on Windows.
// No Qt types here: the Windows implementation is plain Win32.

namespace bathsrv::stop_signals {

// Installs the handlers (once per process; later calls do nothing). Returns false when they
// could not be installed; the process then stops the way the system stops it by default.
bool install();

// Waits up to `timeoutMs` for a request. Returns true when one arrived since the last call
// that returned true (requests that came together count as one). Safe on any one thread.
bool wait(int timeoutMs);

// Tells the system that the close work for a request is done. On Windows a console close,
// log-off or shut-down ends the process as soon as its handler returns, so the handler
// waits (a few seconds at most) for this call; on Linux it does nothing.
void acknowledge();

}  // namespace bathsrv::stop_signals
