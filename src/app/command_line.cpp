#include "app/command_line.h"

#include <QCommandLineParser>

namespace bathsrv {

CommandLine CommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "后台服务程序: billing, workstation discovery and task service for the front-desk database."));
    const QCommandLineOption appDirOption(QStringLiteral("app-dir"),
                                          QStringLiteral("Folder holding system.ini (default: the executable's folder)."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(appDirOption);
    parser.addOption(helpOption);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("init-db: create the missing tables in the configured database.\n"
                                                "bill: run billing passes until every open segment was evaluated once.\n"
                                                "(none): run the service."));

    CommandLine result;
    result.helpText = parser.helpText();
    if (!parser.parse(arguments)) {
        result.command = Command::Invalid;
        result.error = parser.errorText();
        return result;
    }
    result.appDir = parser.value(appDirOption);
    if (parser.isSet(helpOption)) {
        result.command = Command::Help;
        return result;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        result.command = Command::Invalid;
        result.error = QStringLiteral("Too many arguments: %1").arg(positional.join(QLatin1Char(' ')));
        return result;
    }
    const QString name = positional.value(0);
    if (name.isEmpty())
        result.command = Command::Service;
    else if (name == QLatin1String("init-db"))
        result.command = Command::InitDb;
    else if (name == QLatin1String("bill"))
        result.command = Command::Bill;
    else {
        result.command = Command::Invalid;
        result.error = QStringLiteral("Unknown command: %1").arg(name);
    }
    return result;
}

}  // namespace bathsrv
