// The console's stop requests reach the service host's stop-signal wait.

#include "check.h"
#include "host/stop/stop_signals.h"

#include <string>

namespace bathsrv::wintest {

int runStopSignalTests()
{
    // A console of our own: under a test runner the program may have none to send events in.
    FreeConsole();
    WCHECK(AllocConsole());
    WCHECK(stop_signals::install());
    WCHECK(stop_signals::install());
    WCHECK(!stop_signals::wait(0));

    // Ctrl+C only: Wine refuses to generate Ctrl+Break for the whole console.
    for (int request = 1; request <= 2; ++request) {
        note("Ctrl+C " + std::to_string(request) + " is one request, taken once");
        WCHECK(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        WCHECK(stop_signals::wait(30'000));
        WCHECK(!stop_signals::wait(0));
        stop_signals::acknowledge();
    }
    return exitCode();
}

}  // namespace bathsrv::wintest
