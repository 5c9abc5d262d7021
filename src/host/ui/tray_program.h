#pragma once

#include <QString>

namespace bathsrv {

// What the tray program is told on its command line.
struct TrayProgramOptions {
    QString appDir;  // --app-dir; empty: the application folder of `programFolder`
    // The folder of the programs (bathsrv's, when it handed over); empty: this executable's.
    QString programFolder;
    // The program the session starts again (the autostart entry); empty: this executable.
    QString executablePath;
};

// The tray program (no command on the command line): creates the QApplication, the single-instance check,
// the three modules in order (service data module + service host, the main window, the task-editor data
// module), runs the event loop until the main window closes. Returns the process exit code.
// A second instance hands over to the running one and returns 0 at once; without a display it prints
// why on stderr and returns 2. Must be called before any Q(Core)Application exists.
int runTrayProgram(int& argc, char** argv, const TrayProgramOptions& options);

}  // namespace bathsrv
