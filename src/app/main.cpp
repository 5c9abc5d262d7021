/*
 * Turns the command line into one command and returns its exit code to the shell. Parsing comes
 * first, and each branch then builds only what its command needs: help and status run without an
 * application object, while the other commands create a QCoreApplication that lives until they
 * return. With no command, control leaves the switch and goes to the tray program.
 */
#include "app/command_line.h"
#include "app/commands.h"
#include "app/console.h"
#include "app/discover_command.h"
#include "app/tray_handover.h"
#include "db/tconfig.h"
#include "platform/console_output.h"

#include <QCoreApplication>

#include <memory>

int main(int argc, char** argv)
{
    using namespace bathsrv;
    platform::useUtf8Console();
    // Read before any application object exists: the tray program, run in this process's place,
    // makes its own, a widget one.
    const CommandLine line = CommandLine::parse(argc, argv);
    switch (line.command) {
    case CommandLine::Command::Help:
        console::out(line.helpText);
        return kExitOk;
    case CommandLine::Command::Invalid:
        console::err(line.error);
        console::err(line.helpText);
        return kExitUsage;
    // No application object is made on this path, so argc and argv reach the tray program as they
    // came; QCoreApplication may remove arguments it recognizes.
    case CommandLine::Command::Service:
        break;
    case CommandLine::Command::Status:
        return runStatus(line.json);
    case CommandLine::Command::Quit: {
        QCoreApplication app(argc, argv);
        return runQuit();
    }
    case CommandLine::Command::Discover: {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("bathsrv"));
        DiscoverOptions options;
        options.host = line.discoverHost;
        options.clientName = line.clientName;
        options.port = line.port;
        options.showPassword = line.showPassword;
        return runDiscover(AppDirectory(line.appDir), options);
    }
    // Both trial commands share one setup and install no Tconfig, unlike the group below.
    case CommandLine::Command::Preview:
    case CommandLine::Command::TryPlan: {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("bathsrv"));
        const AppDirectory appDir(line.appDir);
        if (line.command == CommandLine::Command::Preview)
            return runPreview(appDir, line.subject, line.at, line.json);
        return runTryPlan(appDir, line.subject, line.from, line.to, line.room, line.plansFile, line.json);
    }
    case CommandLine::Command::InitDb:
    case CommandLine::Command::Bill:
    case CommandLine::Command::Headless: {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("bathsrv"));
        const AppDirectory appDir(line.appDir);
        // The configuration is installed before any of the three commands runs, and ownership
        // passes with the unique_ptr. It takes the folder as AppDirectory resolved it, not the raw
        // option text.
        SetConfig(std::make_unique<Tconfig>(appDir.folder()));
        if (line.command == CommandLine::Command::InitDb)
            return runInitDb(appDir, line.demo);
        if (line.command == CommandLine::Command::Bill)
            return runBill(appDir, line.waitSeconds);
        return runHeadless(appDir, line.showCharges);
    }
    }
    // The tray program is bathsrv-tray, so that nothing here loads a GUI library.
    return handOverToTrayProgram(argc, argv);
}
