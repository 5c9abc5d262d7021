/*
 * Turns the command line into one CommandLine value that names the command to run and carries its
 * options, or holds an error text. The overload taking argc and argv decodes the raw arguments and
 * hands them to the one taking a string list, where all the checking is done. There the options
 * are declared, the help text is built, the words are parsed, the command is chosen, and each
 * option is then held against that command. Nothing is printed or ended here: a wrong call comes
 * back as Command::Invalid with its reason in error, so the caller has to look at command before
 * using other fields.
 */
#include "app/command_line.h"

#include <QCommandLineParser>

namespace bathsrv {

// The first entry of arguments must be the program's name, since the Qt parser skips it; a list
// without it would lose its first real word. Checks run in order and the first one that fails
// decides the error text, so moving a check changes which message a doubly wrong call gets.
CommandLine CommandLine::parse(const QStringList& arguments)
{
    // In the parser's default mode, options may stand before or after the command: "bill --wait
    // 30" and "--wait 30 bill" give the same result.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "后台服务程序: billing, workstation discovery and task service for the front-desk database."));
    // The third text, the value name, makes an option take a value; options declared without one
    // are plain flags and refuse a value.
    const QCommandLineOption appDirOption(QStringLiteral("app-dir"),
                                          QStringLiteral("Folder holding system.ini (default: the executable's folder)."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption headlessOption(
        QStringLiteral("headless"),
        QStringLiteral("Run the service without windows: the service log goes to stdout; SIGTERM or Ctrl+C stops it."));
    const QCommandLineOption demoOption(QStringLiteral("demo"),
                                        QStringLiteral("With init-db: fill a database that holds no billing plans "
                                                       "with demonstration plans, open bills and a task."));
    const QCommandLineOption showChargesOption(
        QStringLiteral("show-charges"),
        QStringLiteral("With --headless: after each billing pass, print the charges written to open bills since the last one."));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"), QStringLiteral("With status, preview and try-plan: print one JSON object."));
    const QCommandLineOption atOption(
        QStringLiteral("at"), QStringLiteral("With preview: the instant to bill at (default: now)."),
        QStringLiteral("\"yyyy-MM-dd hh:mm:ss\""));
    const QCommandLineOption fromOption(QStringLiteral("from"),
                                        QStringLiteral("With try-plan: when the made-up timed item starts."),
                                        QStringLiteral("TIME"));
    const QCommandLineOption toOption(QStringLiteral("to"),
                                      QStringLiteral("With try-plan: when the guest leaves."), QStringLiteral("TIME"));
    const QCommandLineOption roomOption(
        QStringLiteral("room"), QStringLiteral("With try-plan: the room or table of the timed item."), QStringLiteral("NAME"));
    const QCommandLineOption plansOption(
        QStringLiteral("plans"),
        QStringLiteral("With try-plan: take the plans from this JSON file instead of the database."),
        QStringLiteral("FILE"));
    const QCommandLineOption waitOption(
        QStringLiteral("wait"),
        QStringLiteral("With bill: when another process bills the database, wait up to this many seconds for it "
                       "to finish (default: do not wait, exit 5)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption nameOption(
        QStringLiteral("name"), QStringLiteral("With discover: the client name sent (default: this machine's host name)."),
        QStringLiteral("NAME"));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("With discover: the discovery port (default: udpport of system.ini, else 15800)."),
        QStringLiteral("PORT"));
    const QCommandLineOption showPasswordOption(
        QStringLiteral("show-password"), QStringLiteral("With discover: show the database password instead of ***."));
    // Declared as an ordinary option, so parsing merely records it and the code below decides what
    // help outranks.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(appDirOption);
    parser.addOption(headlessOption);
    parser.addOption(demoOption);
    parser.addOption(showChargesOption);
    parser.addOption(jsonOption);
    parser.addOption(atOption);
    parser.addOption(fromOption);
    parser.addOption(toOption);
    parser.addOption(roomOption);
    parser.addOption(plansOption);
    parser.addOption(waitOption);
    parser.addOption(nameOption);
    parser.addOption(portOption);
    parser.addOption(showPasswordOption);
    parser.addOption(helpOption);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("init-db: create the missing tables in the configured database.\n"
                                                "bill: run billing passes until every open segment was evaluated once "
                                                "(exit 5: another process bills the database).\n"
                                                "preview BILL: what billing would write for the bill now (or --at), "
                                                "and why; nothing is written.\n"
                                                "try-plan PLAN --from TIME --to TIME: the charges of a made-up timed "
                                                "item under the plan, and why; nothing is written.\n"
                                                "status: ask the running service how it is doing (exit 3: none runs).\n"
                                                "quit: end the running service as its exit does and wait for it; with "
                                                "none running, stop and remove the task service.\n"
                                                "discover [HOST]: ask for the service as a front-desk workstation does "
                                                "(HOST, or a broadcast on the local subnets) and print the answers.\n"
                                                "(none): run the service (the tray program, or --headless)."));

    CommandLine result;
    // Read before any application object exists, so the parser cannot know the program's name.
    result.helpText = parser.helpText().replace(QLatin1String("<executable_name>"), QLatin1String("bathsrv"));
    // parse() reports a mistake through its return value, where process() would print it and end
    // the program. Unknown options and missing values end here, with only helpText, command and
    // error filled in.
    if (!parser.parse(arguments)) {
        result.command = Command::Invalid;
        result.error = parser.errorText();
        return result;
    }
    // An option that was not given reads as an empty string, and one given several times yields
    // its last value.
    result.appDir = parser.value(appDirOption);
    result.demo = parser.isSet(demoOption);
    result.showCharges = parser.isSet(showChargesOption);
    result.json = parser.isSet(jsonOption);
    // Help wins over every check below, so "--help bill extra" still shows the help. An unknown
    // option beside --help has already been refused above.
    if (parser.isSet(helpOption)) {
        result.command = Command::Help;
        return result;
    }
    // Returns a copy of result as filled so far, so fields read earlier, such as demo or subject,
    // may be set in an Invalid result.
    const auto invalid = [&result](const QString& error) {
        result.command = Command::Invalid;
        result.error = error;
        return result;
    };
    const QStringList positional = parser.positionalArguments();
    // value(0) gives an empty string when there are no positional words, which below means running
    // the service itself.
    const QString name = positional.value(0);
    const bool takesSubject = name == QLatin1String("discover") || name == QLatin1String("preview")
        || name == QLatin1String("try-plan");
    // The command word counts too: "preview B7" has two words and passes, "bill B7" is refused.
    // This comes before the name is looked up, so an unknown command followed by another word is
    // reported as too many arguments.
    const qsizetype allowed = takesSubject ? 2 : 1;
    if (positional.size() > allowed)
        return invalid(QStringLiteral("Too many arguments: %1").arg(positional.join(QLatin1Char(' '))));
    if (name.isEmpty())
        result.command = parser.isSet(headlessOption) ? Command::Headless : Command::Service;
    else if (name == QLatin1String("init-db"))
        result.command = Command::InitDb;
    else if (name == QLatin1String("bill"))
        result.command = Command::Bill;
    else if (name == QLatin1String("preview"))
        result.command = Command::Preview;
    else if (name == QLatin1String("try-plan"))
        result.command = Command::TryPlan;
    else if (name == QLatin1String("status"))
        result.command = Command::Status;
    else if (name == QLatin1String("quit"))
        result.command = Command::Quit;
    else if (name == QLatin1String("discover"))
        result.command = Command::Discover;
    else
        return invalid(QStringLiteral("Unknown command: %1").arg(name));

    // The choice above looks at --headless only when no command is named; without this check "bill
    // --headless" would quietly drop the option.
    if (parser.isSet(headlessOption) && !name.isEmpty())
        return invalid(QStringLiteral("--headless runs the service and takes no command: %1").arg(name));
    // From here on, an option that does not belong to the chosen command is refused instead of
    // ignored, so a misplaced one never passes unnoticed.
    if (result.demo && result.command != Command::InitDb)
        return invalid(QStringLiteral("--demo goes with init-db only"));
    // Starting the service without --headless is refused here as well, not just the named
    // commands.
    if (result.showCharges && result.command != Command::Headless)
        return invalid(QStringLiteral("--show-charges goes with --headless only"));
    if (result.json && result.command != Command::Status && result.command != Command::Preview
        && result.command != Command::TryPlan)
        return invalid(QStringLiteral("--json goes with status, preview and try-plan only"));
    if (parser.isSet(waitOption)) {
        if (result.command != Command::Bill)
            return invalid(QStringLiteral("--wait goes with bill only"));
        bool ok = false;
        // toUInt fails on empty, negative and non-numeric text, so ok covers those and only the
        // upper bound needs its own test. 0 is accepted, and 86400 is one full day.
        const uint seconds = parser.value(waitOption).toUInt(&ok);
        if (!ok || seconds > 86'400)
            return invalid(QStringLiteral("--wait takes a number of seconds from 0 to 86400: %1")
                               .arg(parser.value(waitOption)));
        result.waitSeconds = int(seconds);
    }
    if (parser.isSet(atOption) && result.command != Command::Preview)
        return invalid(QStringLiteral("--at goes with preview only"));
    // Pointers keep the loop from copying the options. Each has a single name, so constFirst() is
    // the word the user typed, as in "--room goes with try-plan only".
    for (const QCommandLineOption* option : {&fromOption, &toOption, &roomOption, &plansOption}) {
        if (parser.isSet(*option) && result.command != Command::TryPlan)
            return invalid(QStringLiteral("--%1 goes with try-plan only").arg(option->names().constFirst()));
    }
    if (result.command == Command::Preview || result.command == Command::TryPlan) {
        result.subject = positional.value(1);
        // Catches both a missing second word and one given as an empty string.
        if (result.subject.isEmpty())
            return invalid(result.command == Command::Preview ? QStringLiteral("preview needs a bill code")
                                                              : QStringLiteral("try-plan needs a plan name"));
        // All five can be copied for either command, because the checks above have refused those
        // that belong to the other one; they stay empty. The texts are taken as typed: whether a
        // time or file is usable is not tested here.
        result.at = parser.value(atOption);
        result.from = parser.value(fromOption);
        result.to = parser.value(toOption);
        result.room = parser.value(roomOption);
        result.plansFile = parser.value(plansOption);
        // An empty value, as in "--from=", counts as missing.
        if (result.command == Command::TryPlan && (result.from.isEmpty() || result.to.isEmpty()))
            return invalid(QStringLiteral("try-plan needs --from and --to"));
    }

    const bool discover = result.command == Command::Discover;
    for (const QCommandLineOption* option : {&nameOption, &portOption, &showPasswordOption}) {
        if (parser.isSet(*option) && !discover)
            return invalid(QStringLiteral("--%1 goes with discover only").arg(option->names().constFirst()));
    }
    if (discover) {
        // Stays empty when no host was named, which is the broadcast case of the help text.
        result.discoverHost = positional.value(1);
        result.showPassword = parser.isSet(showPasswordOption);
        // Leaving out --name keeps the default, while an explicitly empty name is an error; the
        // two must not be merged.
        if (parser.isSet(nameOption)) {
            result.clientName = parser.value(nameOption);
            if (result.clientName.isEmpty())
                return invalid(QStringLiteral("--name needs a name"));
        }
        if (parser.isSet(portOption)) {
            bool ok = false;
            const uint port = parser.value(portOption).toUInt(&ok);
            // The range is tested on the wide number, before it is narrowed to 16 bits: 65537
            // would otherwise turn into port 1.
            if (!ok || port < 1 || port > 65535)
                return invalid(QStringLiteral("--port takes a number from 1 to 65535: %1").arg(parser.value(portOption)));
            result.port = quint16(port);
        }
    }
    return result;
}

// Works on the raw arguments because no application object exists yet to supply them.
CommandLine CommandLine::parse(int argc, char** argv)
{
    QStringList arguments;
    // Starts at 0 to keep the program's name, which the other overload expects in front. The bytes
    // are decoded in the system's local encoding, so names outside ASCII arrive intact when they
    // were typed in it.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parse(arguments);
}

}  // namespace bathsrv
