// bathsrv-tray: the tray program, which `bathsrv` with no command runs in its own place. It
// takes the same command line as bathsrv, but runs nothing other than the tray program.
#include "app/command_line.h"
#include "app/commands.h"
#include "app/console.h"
#include "app/tray_handover.h"
#include "host/ui/tray_program.h"

#include <QFileInfo>

int main(int argc, char** argv)
{
    using namespace bathsrv;
    // Read before any application object exists: the tray program makes its own, a widget one.
    const CommandLine line = CommandLine::parse(argc, argv);
    switch (line.command) {
    case CommandLine::Command::Service:
        break;
    case CommandLine::Command::Help:
        console::out(line.helpText);
        return kExitOk;
    case CommandLine::Command::Invalid:
        console::err(line.error);
        console::err(line.helpText);
        return kExitUsage;
    default:
        console::err(QStringLiteral("bathsrv-tray runs the tray program only; run --headless and the commands "
                                    "with bathsrv"));
        return kExitUsage;
    }
    TrayProgramOptions options;
    const QString launchingProgram = takeLaunchingProgram();
#ifndef Q_OS_WIN
    // Linux starts the session's programs through bathsrv; Windows starts this GUI program
    // itself, as bathsrv.exe would bring a console window with it.
    options.executablePath = launchingProgram;
#endif
    options.appDir = line.appDir;
    // Started through bathsrv: its folder is the programs' folder, as for the commands.
    if (!launchingProgram.isEmpty())
        options.programFolder = QFileInfo(launchingProgram).absolutePath();
    return runTrayProgram(argc, argv, options);
}
