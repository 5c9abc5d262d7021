#pragma once

#include "app/command_line.h"

namespace bathsrv {

// The tray program (no command on the command line): creates the QApplication, the single-instance check,
// the three modules in order (service data module + service host, the main window, the task-editor data
// module), runs the event loop until the main window closes. Returns the process exit code.
// A second instance hands over to the running one and returns 0 at once; without a display it prints
// why on stderr and returns 2. Must be called before any Q(Core)Application exists.
int runTrayProgram(int& argc, char** argv, const CommandLine& line);

}  // namespace bathsrv
