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

        QTest::newRow("none") << QStringList() << C::Service << QString() << QString();
        QTest::newRow("init-db") << QStringList{QStringLiteral("init-db")} << C::InitDb << QString() << QString();
        QTest::newRow("bill") << QStringList{QStringLiteral("bill")} << C::Bill << QString() << QString();
        QTest::newRow("app-dir alone") << QStringList{QStringLiteral("--app-dir"), QStringLiteral("/srv/bath")}
                                       << C::Service << QStringLiteral("/srv/bath") << QString();
        QTest::newRow("app-dir before init-db")
            << QStringList{QStringLiteral("--app-dir"), QStringLiteral("/srv/bath"), QStringLiteral("init-db")}
            << C::InitDb << QStringLiteral("/srv/bath") << QString();
        QTest::newRow("app-dir before bill")
            << QStringList{QStringLiteral("--app-dir"), QStringLiteral("/srv/bath"), QStringLiteral("bill")} << C::Bill
            << QStringLiteral("/srv/bath") << QString();
        QTest::newRow("app-dir after bill")
            << QStringList{QStringLiteral("bill"), QStringLiteral("--app-dir"), QStringLiteral("/srv/bath")} << C::Bill
            << QStringLiteral("/srv/bath") << QString();
        QTest::newRow("app-dir with =") << QStringList{QStringLiteral("--app-dir=/srv/my bath"), QStringLiteral("bill")}
                                        << C::Bill << QStringLiteral("/srv/my bath") << QString();
        QTest::newRow("app-dir relative")
            << QStringList{QStringLiteral("--app-dir"), QStringLiteral("rel"), QStringLiteral("init-db")} << C::InitDb
            << QStringLiteral("rel") << QString();
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << C::Help << QString() << QString();
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << C::Help << QString() << QString();
        QTest::newRow("help wins over a command")
            << QStringList{QStringLiteral("bill"), QStringLiteral("--help")} << C::Help << QString() << QString();

        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << C::Invalid << QString()
                                         << QStringLiteral("frobnicate");
        QTest::newRow("two commands") << QStringList{QStringLiteral("bill"), QStringLiteral("init-db")} << C::Invalid
                                      << QString() << QStringLiteral("init-db");
        QTest::newRow("command and a stray word")
            << QStringList{QStringLiteral("init-db"), QStringLiteral("now")} << C::Invalid << QString()
            << QStringLiteral("now");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("bill")} << C::Invalid
                                        << QString() << QStringLiteral("bogus");
        QTest::newRow("app-dir without its value") << QStringList{QStringLiteral("--app-dir")} << C::Invalid
                                                   << QString() << QStringLiteral("app-dir");
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Command, command);
        QFETCH(QString, appDir);
        QFETCH(QString, errorMentions);

        const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("bathsrv")} + arguments);
        QCOMPARE(line.command, command);
        if (command == CommandLine::Command::Invalid) {
            QVERIFY(!line.error.isEmpty());
            QVERIFY2(line.error.contains(errorMentions), qPrintable(line.error));
        } else {
            QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
            QCOMPARE(line.appDir, appDir);
        }
        // The help text goes with every answer, for --help and for the usage error.
        QVERIFY(line.helpText.contains(QLatin1String("init-db")));
        QVERIFY(line.helpText.contains(QLatin1String("bill")));
        QVERIFY(line.helpText.contains(QLatin1String("--app-dir")));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
