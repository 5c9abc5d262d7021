#include "app/command_line.h"
#include "app/commands.h"
#include "app/console.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    using namespace bathsrv;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bathsrv"));

    const CommandLine line = CommandLine::parse(QCoreApplication::arguments());
    switch (line.command) {
    case CommandLine::Command::Help:
        console::out(line.helpText);
        return kExitOk;
    case CommandLine::Command::Invalid:
        console::err(line.error);
        console::err(line.helpText);
        return kExitUsage;
    case CommandLine::Command::InitDb:
        return runInitDb(AppDirectory(line.appDir));
    case CommandLine::Command::Bill:
        return runBill(AppDirectory(line.appDir));
    case CommandLine::Command::Service:
        break;
    }
    console::err(QStringLiteral("bathsrv: the tray service is not built yet; available commands: init-db, bill "
                                "(see --help)."));
    return kExitUsage;
}
