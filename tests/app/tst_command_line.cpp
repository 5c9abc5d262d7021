#include "app/command_line.h"

#include <QTest>

using bathsrv::CommandLine;

Q_DECLARE_METATYPE(bathsrv::CommandLine::Command)

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        using C = CommandLine::Command;
        QTest::addColumn<QStringList>("arguments");  // after the program name
        QTest::addColumn<C>("command");
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QString>("errorMentions");  // Invalid only: a word the error must hold
        QTest::addColumn<bool>("demo");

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
        QTest::newRow("app-dir with =") << QStringList{QStringLiteral("--app-dir=/srv/my bath"), QStringLiteral("bill")}
                                        << C::Bill << QStringLiteral("/srv/my bath") << QString() << false;
        QTest::newRow("app-dir relative")
            << QStringList{QStringLiteral("--app-dir"), QStringLiteral("rel"), QStringLiteral("init-db")} << C::InitDb
            << QStringLiteral("rel") << QString() << false;
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << C::Help << QString() << QString() << false;
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << C::Help << QString() << QString() << false;
        QTest::newRow("help wins over a command")
            << QStringList{QStringLiteral("bill"), QStringLiteral("--help")} << C::Help << QString() << QString() << false;

        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << C::Invalid << QString()
                                         << QStringLiteral("frobnicate") << false;
        QTest::newRow("two commands") << QStringList{QStringLiteral("bill"), QStringLiteral("init-db")} << C::Invalid
                                      << QString() << QStringLiteral("init-db") << false;
        QTest::newRow("command and a stray word")
            << QStringList{QStringLiteral("init-db"), QStringLiteral("now")} << C::Invalid << QString()
            << QStringLiteral("now") << false;
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("bill")} << C::Invalid
                                        << QString() << QStringLiteral("bogus") << false;
        QTest::newRow("headless") << QStringList{QStringLiteral("--headless")} << C::Headless << QString() << QString()
                                  << false;
        QTest::newRow("headless with app-dir")
            << QStringList{QStringLiteral("--app-dir"), QStringLiteral("run"), QStringLiteral("--headless")}
            << C::Headless << QStringLiteral("run") << QString() << false;
        QTest::newRow("init-db --demo") << QStringList{QStringLiteral("init-db"), QStringLiteral("--demo")} << C::InitDb
                                        << QString() << QString() << true;
        QTest::newRow("--demo before init-db")
            << QStringList{QStringLiteral("--demo"), QStringLiteral("--app-dir"), QStringLiteral("run"),
                           QStringLiteral("init-db")}
            << C::InitDb << QStringLiteral("run") << QString() << true;
        QTest::newRow("headless with a command")
            << QStringList{QStringLiteral("--headless"), QStringLiteral("bill")} << C::Invalid << QString()
            << QStringLiteral("bill") << false;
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
        QTest::newRow("json without status") << QStringList{QStringLiteral("bill"), QStringLiteral("--json")}
                                             << C::Invalid << QString() << QStringLiteral("--json") << false;
        QTest::newRow("headless with status")
            << QStringList{QStringLiteral("--headless"), QStringLiteral("status")} << C::Invalid << QString()
            << QStringLiteral("status") << false;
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

        const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("bathsrv")} + arguments);
        QCOMPARE(line.command, command);
        if (command == CommandLine::Command::Invalid) {
            QVERIFY(!line.error.isEmpty());
            QVERIFY2(line.error.contains(errorMentions), qPrintable(line.error));
        } else {
            QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
            QCOMPARE(line.appDir, appDir);
            QCOMPARE(line.demo, demo);
            QCOMPARE(line.json, arguments.contains(QStringLiteral("--json")));
        }
        // The help text goes with every answer, for --help and for the usage error.
        QVERIFY(line.helpText.contains(QLatin1String("init-db")));
        QVERIFY(line.helpText.contains(QLatin1String("bill")));
        QVERIFY(line.helpText.contains(QLatin1String("--app-dir")));
        QVERIFY(line.helpText.contains(QLatin1String("--headless")));
        QVERIFY(line.helpText.contains(QLatin1String("--demo")));
    }

    // main() reads the arguments before any application object exists.
    void parseFromArgv()
    {
        QByteArray program("bathsrv"), dirOption("--app-dir=/srv/浴场"), headless("--headless");
        char* argv[] = {program.data(), dirOption.data(), headless.data(), nullptr};
        const CommandLine line = CommandLine::parse(3, argv);
        QCOMPARE(line.command, CommandLine::Command::Headless);
        QCOMPARE(line.appDir, QStringLiteral("/srv/浴场"));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
