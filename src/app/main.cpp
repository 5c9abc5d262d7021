#include "app/command_line.h"
#include "app/commands.h"
#include "app/console.h"
#include "db/tconfig.h"
#include "host/ui/tray_program.h"

#include <QCoreApplication>

#include <memory>

int main(int argc, char** argv)
{
    using namespace bathsrv;
    // Read before any application object exists: the tray program makes its own, a widget one.
    const CommandLine line = CommandLine::parse(argc, argv);
    switch (line.command) {
    case CommandLine::Command::Help:
        console::out(line.helpText);
        return kExitOk;
    case CommandLine::Command::Invalid:
        console::err(line.error);
        console::err(line.helpText);
        return kExitUsage;
    case CommandLine::Command::Service:
        break;
    case CommandLine::Command::Status:
        return runStatus(line.json);
    case CommandLine::Command::InitDb:
    case CommandLine::Command::Bill:
    case CommandLine::Command::Headless: {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("bathsrv"));
        const AppDirectory appDir(line.appDir);
        SetConfig(std::make_unique<Tconfig>(appDir.folder()));
        if (line.command == CommandLine::Command::InitDb)
            return runInitDb(appDir, line.demo);
        if (line.command == CommandLine::Command::Bill)
            return runBill(appDir);
        return runHeadless(appDir, line.showCharges);
    }
    }
    return runTrayProgram(argc, argv, line);
}
