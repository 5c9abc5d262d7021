/*
 * Checks how argument lists turn into a CommandLine value, without starting the program or
 * touching a database. Two table-driven tests feed lists to CommandLine::parse() and compare the
 * resulting command and options, or the error text when the list is refused. The first table
 * covers the commands and the options tied to them, the second the discover command with its host,
 * name and port. A last test goes through the argc/argv form of parse(). Each row is parsed
 * afresh, so the rows share no state.
 */
#include "app/command_line.h"

#include <QTest>

using bathsrv::CommandLine;

// Lets the enum be stored in the test table by addColumn<C>() and read back by QFETCH. The macro
// has to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(bathsrv::CommandLine::Command)

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows that expect Invalid leave appDir empty and demo false, because parse() below compares
    // those two just for accepted lines.
    void parse_data()
    {
        using C = CommandLine::Command;
        QTest::addColumn<QStringList>("arguments");  // after the program name
        QTest::addColumn<C>("command");
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QString>("errorMentions");  // Invalid only: a word the error must hold
        QTest::addColumn<bool>("demo");

        // No arguments at all is a valid line and means the normal service, not a usage error;
        // --app-dir alone does not change that.
        QTest::newRow("none") << QStringList() << C::Service << QString() << QString() << false;
        QTest::newRow("init-db") << QStringList{QStringLiteral("init-db")} << C::InitDb << QString() << QString() << false;
        QTest::newRow("bill") << QStringList{QStringLiteral("bill")} << C::Bill << QString() << QString() << false;
        QTest::newRow("app-dir alone") << QStringList{QStringLiteral("--app-dir"), QStringLiteral("/srv/bath")}
                                       << C::Service << QStringLiteral("/srv/bath") << QString() << false;
        QTest::newRow("app-dir before init-db")
            << QStringList{QStringLiteral("--app-dir"), QStringLiteral("/srv/bath"), QStringLiteral("init-db")}
            << C::InitDb << QStringLiteral("/srv/bath") << QString() << false;
        QTest::newRow("app-dir before bill")
            << QStringList{QStringLiteral("--app-dir"), QStringLiteral("/srv/bath"), QStringLiteral("bill")} << C::Bill
            << QStringLiteral("/srv/bath") << QString() << false;
        QTest::newRow("app-dir after bill")
            << QStringList{QStringLiteral("bill"), QStringLiteral("--app-dir"), QStringLiteral("/srv/bath")} << C::Bill
            << QStringLiteral("/srv/bath") << QString() << false;
        // The value contains a blank but is a single argument, as a shell passes it after quoting.
        // It must come back whole and not be split.
        QTest::newRow("app-dir with =") << QStringList{QStringLiteral("--app-dir=/srv/my bath"), QStringLiteral("bill")}
                                        << C::Bill << QStringLiteral("/srv/my bath") << QString() << false;
        // A relative directory is returned as it was typed; turning it into an absolute path is
        // not part of parsing.
        QTest::newRow("app-dir relative")
            << QStringList{QStringLiteral("--app-dir"), QStringLiteral("rel"), QStringLiteral("init-db")} << C::InitDb
            << QStringLiteral("rel") << QString() << false;
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << C::Help << QString() << QString() << false;
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << C::Help << QString() << QString() << false;
        // Help is answered even when a valid command stands beside it, so asking for help does not
        // start a billing run.
        QTest::newRow("help wins over a command")
            << QStringList{QStringLiteral("bill"), QStringLiteral("--help")} << C::Help << QString() << QString() << false;

        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << C::Invalid << QString()
                                         << QStringLiteral("frobnicate") << false;
        // The first word is taken as the command, and the error must name the surplus one, so the
        // operator sees which word to remove.
        QTest::newRow("two commands") << QStringList{QStringLiteral("bill"), QStringLiteral("init-db")} << C::Invalid
                                      << QString() << QStringLiteral("init-db") << false;
        QTest::newRow("command and a stray word")
            << QStringList{QStringLiteral("init-db"), QStringLiteral("now")} << C::Invalid << QString()
            << QStringLiteral("now") << false;
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("bill")} << C::Invalid
                                        << QString() << QStringLiteral("bogus") << false;
        // Headless is chosen by an option and not by a command word, yet it is reported through
        // the same command field. That is why the rows below refuse it together with bill, status
        // or quit.
        QTest::newRow("headless") << QStringList{QStringLiteral("--headless")} << C::Headless << QString() << QString()
                                  << false;
        QTest::newRow("headless with app-dir")
            << QStringList{QStringLiteral("--app-dir"), QStringLiteral("run"), QStringLiteral("--headless")}
            << C::Headless << QStringLiteral("run") << QString() << false;
        QTest::newRow("init-db --demo") << QStringList{QStringLiteral("init-db"), QStringLiteral("--demo")} << C::InitDb
                                        << QString() << QString() << true;
        // Options may stand before the command they belong to, so whether --demo is allowed can be
        // decided only once the whole line has been read.
        QTest::newRow("--demo before init-db")
            << QStringList{QStringLiteral("--demo"), QStringLiteral("--app-dir"), QStringLiteral("run"),
                           QStringLiteral("init-db")}
            << C::InitDb << QStringLiteral("run") << QString() << true;
        QTest::newRow("headless with a command")
            << QStringList{QStringLiteral("--headless"), QStringLiteral("bill")} << C::Invalid << QString()
            << QStringLiteral("bill") << false;
        // --demo is tied to init-db: with another command, or with none, the line is refused and
        // not run with the option ignored. The error must quote the option in full.
        QTest::newRow("demo without init-db") << QStringList{QStringLiteral("bill"), QStringLiteral("--demo")}
                                              << C::Invalid << QString() << QStringLiteral("--demo") << false;
        QTest::newRow("demo alone") << QStringList{QStringLiteral("--demo")} << C::Invalid << QString()
                                    << QStringLiteral("--demo") << false;
        QTest::newRow("headless showing charges")
            << QStringList{QStringLiteral("--headless"), QStringLiteral("--show-charges")} << C::Headless << QString()
            << QString() << false;
        QTest::newRow("show-charges without headless")
            << QStringList{QStringLiteral("--show-charges")} << C::Invalid << QString() << QStringLiteral("--show-charges")
            << false;
        QTest::newRow("status") << QStringList{QStringLiteral("status")} << C::Status << QString() << QString() << false;
        QTest::newRow("status --json") << QStringList{QStringLiteral("status"), QStringLiteral("--json")} << C::Status
                                       << QString() << QString() << false;
        // bill takes no --json. The option belongs to commands that report something, such as
        // status here and preview in the program test.
        QTest::newRow("json without status") << QStringList{QStringLiteral("bill"), QStringLiteral("--json")}
                                             << C::Invalid << QString() << QStringLiteral("--json") << false;
        QTest::newRow("headless with status")
            << QStringList{QStringLiteral("--headless"), QStringLiteral("status")} << C::Invalid << QString()
            << QStringLiteral("status") << false;
        QTest::newRow("quit") << QStringList{QStringLiteral("quit")} << C::Quit << QString() << QString() << false;
        QTest::newRow("quit with a stray word") << QStringList{QStringLiteral("quit"), QStringLiteral("now")} << C::Invalid
                                                << QString() << QStringLiteral("now") << false;
        QTest::newRow("headless with quit") << QStringList{QStringLiteral("--headless"), QStringLiteral("quit")}
                                            << C::Invalid << QString() << QStringLiteral("quit") << false;
        // The option is the last argument, so there is no value to take; this must be an error and
        // not an empty directory.
        QTest::newRow("app-dir without its value") << QStringList{QStringLiteral("--app-dir")} << C::Invalid
                                                   << QString() << QStringLiteral("app-dir") << false;
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Command, command);
        QFETCH(QString, appDir);
        QFETCH(QString, errorMentions);
        QFETCH(bool, demo);

        // parse() expects the program name as the first element, as in argv, so it is put in front
        // of each row's arguments.
        const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("bathsrv")} + arguments);
        QCOMPARE(line.command, command);
        // A refused line must carry an error naming the cause, and an accepted one must carry
        // none, so a caller can tell the two apart by either field.
        if (command == CommandLine::Command::Invalid) {
            QVERIFY(!line.error.isEmpty());
            QVERIFY2(line.error.contains(errorMentions), qPrintable(line.error));
        } else {
            QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
            QCOMPARE(line.appDir, appDir);
            QCOMPARE(line.demo, demo);
            // The expected value is derived from the arguments instead of a column: --json given
            // must mean json set, and not given must mean unset.
            QCOMPARE(line.json, arguments.contains(QStringLiteral("--json")));
        }
        // The help text goes with every answer, for --help and for the usage error.
        QVERIFY(line.helpText.contains(QLatin1String("init-db")));
        QVERIFY(line.helpText.contains(QLatin1String("bill")));
        QVERIFY(line.helpText.contains(QLatin1String("--app-dir")));
        QVERIFY(line.helpText.contains(QLatin1String("--headless")));
        QVERIFY(line.helpText.contains(QLatin1String("--demo")));
    }

    // discover [HOST] [--name NAME] [--port PORT] [--show-password]; "-" in a column: unset.
    void discover_data()
    {
        // The arguments are written as one string and split at single blanks, so no value in this
        // table can itself contain a blank.
        QTest::addColumn<QString>("arguments");  // after the program name, split at blanks
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");  // -1: unset
        QTest::addColumn<bool>("showPassword");
        QTest::addColumn<QString>("errorMentions");

        // Rows are written as plain char strings to keep the table readable. They are decoded as
        // UTF-8, which the Chinese client name needs to come through intact.
        auto row = [](const char* tag, const char* arguments, bool valid, const char* host, const char* name, int port,
                      bool showPassword, const char* mentions) {
            QTest::newRow(tag) << QString::fromUtf8(arguments) << valid << QString::fromUtf8(host)
                               << QString::fromUtf8(name) << port << showPassword << QString::fromUtf8(mentions);
        };
        row("broadcast", "discover", true, "", "", -1, false, "");
        row("a host", "discover 192.168.1.10", true, "192.168.1.10", "", -1, false, "");
        row("host, name, port, password", "discover 127.0.0.1 --name 前台01 --port 15801 --show-password", true,
            "127.0.0.1", "前台01", 15801, true, "");
        row("options before the command", "--port=16000 --app-dir /srv/bath discover", true, "", "", 16000, false, "");
        // Ports run from 1 to 65535. The rows take the upper limit itself and the first value
        // outside on each side, 0 and 65536; the error names the option for a number out of range
        // and the text for a non-number.
        row("port 65535", "discover --port 65535", true, "", "", 65535, false, "");
        row("port 0", "discover --port 0", false, "", "", -1, false, "--port");
        row("port 65536", "discover --port 65536", false, "", "", -1, false, "--port");
        row("port not a number", "discover --port x1", false, "", "", -1, false, "x1");
        // "--name=" does pass a value, an empty one. It is refused, and not treated as if the
        // option had been left out.
        row("empty name", "discover --name=", false, "", "", -1, false, "--name");
        row("two hosts", "discover a b", false, "", "", -1, false, "b");
        // The next three rows tie --name, --port and --show-password to discover: with another
        // command, with --headless or alone, each is an error that names the option.
        row("name without discover", "bill --name PC01", false, "", "", -1, false, "--name");
        row("port without discover", "--headless --port 15801", false, "", "", -1, false, "--port");
        row("show-password without discover", "--show-password", false, "", "", -1, false, "--show-password");
        row("a host after bill", "bill 127.0.0.1", false, "", "", -1, false, "127.0.0.1");
    }

    void discover()
    {
        QFETCH(QString, arguments);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(QString, name);
        QFETCH(int, port);
        QFETCH(bool, showPassword);
        QFETCH(QString, errorMentions);

        const CommandLine line =
            CommandLine::parse(QStringList{QStringLiteral("bathsrv")} + arguments.split(QLatin1Char(' ')));
        // A refused line is judged by its command and error alone. Returning here keeps the checks
        // below from comparing option values that mean nothing for it.
        if (!valid) {
            QCOMPARE(line.command, CommandLine::Command::Invalid);
            QVERIFY2(line.error.contains(errorMentions), qPrintable(line.error));
            return;
        }
        QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
        QCOMPARE(line.command, CommandLine::Command::Discover);
        QCOMPARE(line.discoverHost, host);
        QCOMPARE(line.clientName, name);
        // Presence is compared before the value is read. QCOMPARE leaves the function on a
        // mismatch, so the optional is dereferenced below just when it holds a port. The cast
        // gives both sides the same type, which QCOMPARE requires.
        QCOMPARE(line.port.has_value(), port >= 0);
        if (port >= 0)
            QCOMPARE(int(*line.port), port);
        QCOMPARE(line.showPassword, showPassword);
        QVERIFY(line.helpText.contains(QLatin1String("discover [HOST]")));
        QVERIFY(line.helpText.contains(QLatin1String("--show-password")));
    }

    // main() reads the arguments before any application object exists.
    void parseFromArgv()
    {
        // The byte arrays own writable copies of the arguments, since argv holds char* and string
        // literals are constant. They must outlive the call. The path is not ASCII, so decoding
        // the raw bytes is tested along with the parsing.
        QByteArray program("bathsrv"), dirOption("--app-dir=/srv/浴场"), headless("--headless");
        char* argv[] = {program.data(), dirOption.data(), headless.data(), nullptr};
        // The count is 3 and leaves out the closing null pointer, as in a real main().
        const CommandLine line = CommandLine::parse(3, argv);
        QCOMPARE(line.command, CommandLine::Command::Headless);
        QCOMPARE(line.appDir, QStringLiteral("/srv/浴场"));
    }
};

// This main does create a core application, so parseFromArgv() checks the argc/argv overload
// itself, while the parsing rules are covered by the two tables.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
