/*
 * Checks how the handler turns one datagram into a reply and log lines, with no socket involved.
 * FixedSources holds the answers the handler asks for, and its callbacks read them at the moment
 * of the call, so a test can change a field between two requests and see the effect in the next
 * reply. The table tests pair a _data slot with the slot of the same name, and the first of them
 * draws its rows from the shared discoveryCases(). Splitting the text and building the host field
 * are also tested directly, without a handler.
 */
#include "discovery_cases.h"

#include "host/discovery/discovery_request.h"
#include "shared/failure.h"

#include <QTest>

#include <stdexcept>

using bathsrv::ConnectionSettings;
using bathsrv::DiscoveryOutcome;
using bathsrv::DiscoveryRequestHandler;
using bathsrv::DiscoveryRequestText;
using bathsrv::DiscoverySources;
using bathsrv::Failure;
using bathsrv::discoveryHostField;
namespace test = bathsrv::test;

namespace {

// The two addresses differ so that a mix-up shows: kLocal belongs in the reply, kSender in the log
// lines.
const QString kLocal = QStringLiteral("192.0.2.44");
const QString kSender = QStringLiteral("192.0.2.9");

// Sources with fixed answers; counts what the handler asked for.
struct FixedSources {
    bool connected = true;
    ConnectionSettings settings = test::discoverySettings();
    QString address = kLocal;
    int addressLookups = 0;
    int settingsReads = 0;

    // The callbacks capture this, so the object must stay in place and outlive the handler that
    // holds them. The tests declare it ahead of the handler, which is therefore destroyed first.
    DiscoverySources sources()
    {
        DiscoverySources s;
        s.isConnected = [this] { return connected; };
        s.connectionSettings = [this] {
            ++settingsReads;
            return settings;
        };
        s.localIpAddress = [this] {
            ++addressLookups;
            return address;
        };
        return s;
    }
};

}  // namespace

class TestDiscoveryRequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row carries just the index of its case, so DiscoveryCase itself need not be a type that
    // QTest can store in a column.
    void requests_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < test::discoveryCases().size(); ++i)
            QTest::newRow(test::discoveryCases()[i].name) << i;
    }

    void requests()
    {
        QFETCH(int, index);
        const test::DiscoveryCase& c = test::discoveryCases()[index];
        FixedSources fixed;
        fixed.connected = c.connected;
        fixed.settings = c.settings;
        DiscoveryRequestHandler handler(fixed.sources());

        const DiscoveryOutcome outcome = handler.IdUDPServer1UDPRead(c.datagram, kSender);

        // A failed QCOMPARE returns from the test, so the dereference below is reached only when
        // the outcome has a reply as well.
        QCOMPARE(outcome.reply.has_value(), c.reply.has_value());
        if (c.reply)
            QCOMPARE(*outcome.reply, test::expectedReply(*c.reply, kLocal));
        QCOMPARE(outcome.logLines, test::expectedLog(c.log, kSender));
        // The counter checks below hold only for a connected service whose case expects no log
        // line. The other cases leave here, since they make no claim about how often the sources
        // are asked.
        if (!c.connected || !c.log.isEmpty())
            return;
        // Requests without effect do not even look at the settings or the address.
        QCOMPARE(fixed.addressLookups, 0);
        QCOMPARE(fixed.settingsReads, 0);
    }

    // The settings are read afresh at each request: a reconnect with new values shows at once.
    void settingsReadPerRequest()
    {
        // One handler serves all five requests and the changes add up, so a value remembered from
        // an earlier request would show in a later reply.
        FixedSources fixed;
        DiscoveryRequestHandler handler(fixed.sources());
        // The reply is host, user, password and database, each closed by a bar. The default
        // password is empty, which leaves two bars side by side.
        QCOMPARE(*handler.IdUDPServer1UDPRead("a|connect", kSender).reply, QByteArray("192.0.2.44|sa||zy_sos|"));
        fixed.settings = test::discoverySettings(QStringLiteral("x,2000"), QStringLiteral("other"));
        fixed.address = QStringLiteral("10.1.2.3");
        QCOMPARE(*handler.IdUDPServer1UDPRead("a|connect", kSender).reply, QByteArray("10.1.2.3,2000|sa||other|"));
        fixed.settings.password = QStringLiteral("new");
        QCOMPARE(*handler.IdUDPServer1UDPRead("a|connect", kSender).reply, QByteArray("10.1.2.3,2000|sa|new|other|"));
        fixed.settings.userName = QStringLiteral("clerk");
        QCOMPARE(*handler.IdUDPServer1UDPRead("a|connect", kSender).reply, QByteArray("10.1.2.3,2000|clerk|new|other|"));
        fixed.connected = false;
        // Without a connection the reply is the bare word NLOG, although the settings changed
        // above are still in place.
        QCOMPARE(*handler.IdUDPServer1UDPRead("a|connect", kSender).reply, QByteArray("NLOG"));
    }

    void failures_data()
    {
        QTest::addColumn<int>("failing");  // 0 address lookup, 1 settings, 2 a non-Failure exception
        QTest::addColumn<QString>("line");
        QTest::newRow("address lookup") << 0 << QStringLiteral("conn err:Could not resolve host name");
        QTest::newRow("settings") << 1 << QStringLiteral("conn err:settings gone");
        QTest::newRow("other exception") << 2 << QStringLiteral("conn err:boom");
    }

    // Any failure on the way: the request's log line, then "conn err:" + message, and no reply.
    void failures()
    {
        QFETCH(int, failing);
        QFETCH(QString, line);
        FixedSources fixed;
        // A copy of the callbacks in which one gets replaced; the others still answer from fixed.
        DiscoverySources sources = fixed.sources();
        // The return type has to be spelled out: a lambda that only throws would be deduced as
        // void and could not stand in for a source that yields a value.
        if (failing == 0)
            sources.localIpAddress = []() -> QString { throw Failure(QStringLiteral("Could not resolve host name")); };
        else if (failing == 1)
            sources.connectionSettings = []() -> ConnectionSettings { throw Failure(QStringLiteral("settings gone")); };
        else
            sources.localIpAddress = []() -> QString { throw std::runtime_error("boom"); };
        DiscoveryRequestHandler handler(std::move(sources));

        const DiscoveryOutcome outcome = handler.IdUDPServer1UDPRead("pos|connect", kSender);
        QVERIFY(!outcome.reply);
        // The order matters: the request is logged before the sources are asked, so its line
        // survives a failure that comes later.
        QCOMPARE(outcome.logLines, QStringList({QStringLiteral("192.0.2.9 pos 请求登陆...."), line}));
    }

    void failureNeverShowsTheValue_data()
    {
        QTest::addColumn<ConnectionSettings>("settings");
        QTest::addColumn<QString>("field");
        // The character in the middle lies outside the basic plane and has no GBK form; the
        // letters around it do.
        const QString bad = QStringLiteral("x\U0001F600y");
        // Starts from the default settings and spoils one field: 0 server name, 1 user name, 2
        // password, anything else the database name. The chained conditional can be assigned to
        // because its branches are members of the same type.
        auto with = [](int field, const QString& value) {
            ConnectionSettings s = test::discoverySettings();
            (field == 0 ? s.serverName : field == 1 ? s.userName : field == 2 ? s.password : s.databaseName) = value;
            return s;
        };
        // The bad text has to stand after the comma. What comes before it is dropped from the host
        // field, so it would never reach the encoder and nothing would be reported.
        QTest::newRow("server name") << with(0, QStringLiteral("a,") + bad) << QStringLiteral("服务器名");
        QTest::newRow("user name") << with(1, bad) << QStringLiteral("用户名");
        QTest::newRow("password") << with(2, bad) << QStringLiteral("密码");
        QTest::newRow("database name") << with(3, bad) << QStringLiteral("数据库名");
    }

    // A value the workstations' code page cannot carry would reach them mangled ("?"), so the login
    // would fail with no trace here: it is reported instead, naming the field but not its value.
    void failureNeverShowsTheValue()
    {
        QFETCH(ConnectionSettings, settings);
        QFETCH(QString, field);
        FixedSources fixed;
        fixed.settings = settings;
        DiscoveryRequestHandler handler(fixed.sources());
        const DiscoveryOutcome outcome = handler.IdUDPServer1UDPRead("pos|connect", kSender);
        QVERIFY(!outcome.reply);
        // Checked first because the lines below index the second entry.
        QCOMPARE(outcome.logLines.size(), 2);
        QCOMPARE(outcome.logLines[1], QStringLiteral("conn err:") + field + QStringLiteral("含有代码页 GBK 无法表示的字符"));
        QVERIFY(!outcome.logLines[1].contains(QStringLiteral("x\U0001F600y")));

        // The converter is left clean: the next request is answered normally.
        fixed.settings = test::discoverySettings();
        // The handler reads fixed through its callbacks, so the good settings assigned above are
        // what it sees now.
        QVERIFY(handler.IdUDPServer1UDPRead("pos|connect", kSender).reply);
    }

    void codePages_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("inUse");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QByteArray>("clientName");  // "前台" in the code page in use
        QTest::addColumn<QByteArray>("database");    // "足浴" in the code page in use
        // In GBK these characters take two bytes each, in UTF-8 three, so an answer in the wrong
        // code page cannot match by chance.
        const QByteArray gbkName("\xC7\xB0\xCC\xA8");
        const QByteArray gbkDatabase("\xD7\xE3\xD4\xA1");
        QTest::newRow("GBK") << QStringLiteral("GBK") << QStringLiteral("GBK") << false << gbkName << gbkDatabase;
        QTest::newRow("UTF-8") << QStringLiteral("UTF-8") << QStringLiteral("UTF-8") << false
                               << QStringLiteral("前台").toUtf8() << QStringLiteral("足浴").toUtf8();
        // A name that cannot be used, like the empty one below, falls back to GBK. The expected
        // bytes are those of the GBK row and only the fallback flag differs.
        QTest::newRow("unknown name") << QStringLiteral("no-such-page") << QStringLiteral("GBK") << true << gbkName << gbkDatabase;
        QTest::newRow("empty name") << QString() << QStringLiteral("GBK") << true << gbkName << gbkDatabase;
    }

    void codePages()
    {
        QFETCH(QString, asked);
        QFETCH(QString, inUse);
        QFETCH(bool, fallback);
        QFETCH(QByteArray, clientName);
        QFETCH(QByteArray, database);
        FixedSources fixed;
        fixed.settings.databaseName = QStringLiteral("足浴");
        DiscoveryRequestHandler handler(fixed.sources(), asked);
        // codePage() gives the name in use rather than the one asked for: "no-such-page" is
        // reported as "GBK".
        QCOMPARE(handler.codePage(), inUse);
        QCOMPARE(handler.usedFallback(), fallback);

        const DiscoveryOutcome outcome = handler.IdUDPServer1UDPRead(clientName + "|connect", kSender);
        // The log line is the same in each row because it holds decoded text. It covers the way
        // in, and the reply below covers the way out, where the database name is encoded again.
        QCOMPARE(outcome.logLines, QStringList(QStringLiteral("192.0.2.9 前台 请求登陆....")));
        QCOMPARE(*outcome.reply, QByteArray("192.0.2.44|sa||") + database + "|");
    }

    // Each datagram is decoded on its own: a character cut off at the end of one datagram does not
    // swallow the start of the next.
    void noStateBetweenDatagrams()
    {
        FixedSources fixed;
        fixed.connected = true;
        DiscoveryRequestHandler handler(fixed.sources());
        // 0xC7 opens a two-byte GBK character whose second byte is missing. The command is then no
        // longer exactly "connect", so there is no reply.
        QVERIFY(!handler.IdUDPServer1UDPRead("pos|connect\xC7", kSender).reply);
        // The bar is itself a possible second byte in GBK. A decoder that still held 0xC7 would
        // join the two into one character, the separator would be gone and the request would not
        // be recognised.
        const DiscoveryOutcome next = handler.IdUDPServer1UDPRead("|connect", kSender);
        QVERIFY(next.reply);
        // The client name before the bar is empty, which leaves two blanks in a row.
        QCOMPARE(next.logLines, QStringList(QStringLiteral("192.0.2.9  请求登陆....")));
    }

    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("command");
        QTest::newRow("plain") << QStringLiteral("a|connect") << QStringLiteral("a") << QStringLiteral("connect");
        // Without a bar the whole text is the command and the client name stays empty.
        QTest::newRow("no bar") << QStringLiteral("connect") << QString() << QStringLiteral("connect");
        QTest::newRow("first bar only") << QStringLiteral("a|b|c") << QStringLiteral("a") << QStringLiteral("b|c");
        QTest::newRow("bar only") << QStringLiteral("|") << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
    }

    void split()
    {
        QFETCH(QString, text);
        QFETCH(QString, client);
        QFETCH(QString, command);
        const DiscoveryRequestText request = DiscoveryRequestText::split(text);
        // QString treats null and empty as equal, so the rows with QString() accept either.
        QCOMPARE(request.clientName.toString(), client);
        QCOMPARE(request.command.toString(), command);
    }

    void hostField_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("field");
        QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("10.0.0.5");
        QTest::newRow("empty") << QString() << QStringLiteral("10.0.0.5");
        QTest::newRow("host name dropped") << QStringLiteral("dbhost") << QStringLiteral("10.0.0.5");
        QTest::newRow("port") << QStringLiteral("dbhost,1433") << QStringLiteral("10.0.0.5,1433");
        QTest::newRow("comma first") << QStringLiteral(",1433") << QStringLiteral("10.0.0.5,1433");
        QTest::newRow("comma only") << QStringLiteral(",") << QStringLiteral("10.0.0.5,");
        // An instance name sits before any comma, so it is dropped along with the host.
        QTest::newRow("instance") << QStringLiteral("dbhost\\inst") << QStringLiteral("10.0.0.5");
    }

    void hostField()
    {
        QFETCH(QString, server);
        QFETCH(QString, field);
        QCOMPARE(discoveryHostField(QStringLiteral("10.0.0.5"), server), field);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file has to be included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDiscoveryRequest)
#include "tst_discovery_request.moc"
