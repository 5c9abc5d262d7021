#include "discovery_cases.h"

#include "host/discovery/discovery_endpoint.h"
#include "host/discovery/discovery_request.h"
#include "shared/failure.h"
#include "support/machine_address.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using bathsrv::ConnectionSettings;
using bathsrv::DiscoveryEndpoint;
using bathsrv::Failure;
using bathsrv::HostSettings;
using bathsrv::ServiceLog;
namespace test = bathsrv::test;

namespace {

constexpr int kWaitMs = 15'000;  // generous: a loaded machine may be slow, a pass is quick
const QHostAddress kLoopback(QHostAddress::LocalHost);

// A workstation: one UDP socket on a loopback address.
class Workstation final {
public:
    explicit Workstation(const QHostAddress& address = kLoopback) { m_ok = m_socket.bind(address, 0); }
    bool isBound() const { return m_ok; }

    bool send(const QByteArray& datagram, quint16 port)
    {
        return m_socket.writeDatagram(datagram, kLoopback, port) == datagram.size();
    }

    // Runs the event loop (the endpoint lives on this thread) until `count` datagrams are here or
    // the wait ends; returns what arrived, in order.
    QList<QNetworkDatagram> receive(int count, int waitMs = kWaitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            while (m_socket.hasPendingDatagrams())
                m_received.append(m_socket.receiveDatagram());
            if (m_received.size() >= count || clock.elapsed() > waitMs)
                break;
            QTest::qWait(2);
        }
        return std::exchange(m_received, {});
    }

    // What is queued right now, without waiting.
    QList<QNetworkDatagram> queued() { return receive(INT_MAX, 0); }

private:
    QUdpSocket m_socket;
    QList<QNetworkDatagram> m_received;
    bool m_ok = false;
};

QList<QByteArray> payloads(const QList<QNetworkDatagram>& datagrams)
{
    QList<QByteArray> result;
    for (const QNetworkDatagram& d : datagrams)
        result.append(d.data());
    return result;
}

}  // namespace

class TestDiscoveryEndpoint : public QObject {
    Q_OBJECT

    ServiceLog m_log;
    QStringList m_lines;
    bool m_connected = true;
    ConnectionSettings m_settings = test::discoverySettings();
    std::unique_ptr<DiscoveryEndpoint> m_endpoint;
    QString m_localAddress;

    DiscoveryEndpoint& startEndpoint(const HostSettings& host = {})
    {
        m_endpoint = std::make_unique<DiscoveryEndpoint>(
            m_log, [this] { return m_connected; }, [this] { return m_settings; }, host);
        m_endpoint->start(0);
        return *m_endpoint;
    }

    // Sends `datagram` from `from`, then a request from a second workstation whose answer is
    // awaited. Datagrams are handled in arrival order, so once that answer is here, whatever
    // `datagram` caused has happened: "no reply" is known without guessing a time.
    QList<QByteArray> exchange(Workstation& from, const QByteArray& datagram, Workstation& probe)
    {
        const int linesBefore = int(m_lines.size());
        if (!from.send(datagram, m_endpoint->boundPort()) || !probe.send("probe|connect", m_endpoint->boundPort()))
            return {"<send failed>"};
        if (probe.receive(1).size() != 1)
            return {"<probe unanswered>"};
        // The probe's own log line, if any, is the last one.
        if (m_connected && m_lines.size() > linesBefore && m_lines.last().contains(QLatin1String(" probe ")))
            m_lines.removeLast();
        return payloads(from.queued());
    }

private Q_SLOTS:
    void initTestCase()
    {
        connect(&m_log, &ServiceLog::lineAppended, this, [this](const QString& line) { m_lines.append(line); });
        // This PC's address as found apart from the endpoint and its address lookup.
        QString routeError;
        m_localAddress = test::machineIpv4Address(routeError);
        QVERIFY2(!m_localAddress.isEmpty(), qPrintable(routeError));
    }

    void init()
    {
        m_lines.clear();
        m_connected = true;
        m_settings = test::discoverySettings();
    }

    void cleanup() { m_endpoint.reset(); }

    void requests_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < test::discoveryCases().size(); ++i)
            QTest::newRow(test::discoveryCases()[i].name) << i;
    }

    // The request cases over real sockets: the reply bytes, sent from the bound port to the
    // sender's port, and the service-log lines.
    void requests()
    {
        QFETCH(int, index);
        const test::DiscoveryCase& c = test::discoveryCases()[index];
        m_connected = c.connected;
        m_settings = c.settings;
        startEndpoint();
        Workstation workstation;
        Workstation probe;
        QVERIFY(workstation.isBound() && probe.isBound());

        QStringList expected = test::expectedLog(c.log, QStringLiteral("127.0.0.1"));
        QVERIFY(workstation.send(c.datagram, m_endpoint->boundPort()));
        const bool failing = !expected.isEmpty() && expected.last().startsWith(QLatin1String("conn err:"));
        if (failing) {
            // Settings that cannot be sent fail the probe as well: the failure line marks the end.
            QTRY_COMPARE_WITH_TIMEOUT(m_lines.size(), expected.size(), kWaitMs);
            QTest::qWait(100);
        } else {
            QVERIFY(probe.send("probe|connect", m_endpoint->boundPort()));
            QCOMPARE(probe.receive(1).size(), 1);
            if (c.connected)
                expected.append(QStringLiteral("127.0.0.1 probe 请求登陆...."));
        }
        const QList<QNetworkDatagram> replies = workstation.queued();

        QCOMPARE(replies.size(), c.reply ? 1 : 0);
        if (c.reply) {
            QCOMPARE(replies[0].data(), test::expectedReply(*c.reply, m_localAddress));
            QCOMPARE(replies[0].senderAddress(), kLoopback);
            QCOMPARE(quint16(replies[0].senderPort()), m_endpoint->boundPort());
        }
        QCOMPARE(m_lines, expected);
    }

    // Longer than the 8192-byte receive buffer: dropped without reply or log line. 8192 exactly
    // is a request like any other.
    void datagramSizeLimit()
    {
        startEndpoint();
        Workstation workstation;
        Workstation probe;
        const QByteArray command("|connect");
        const QByteArray longest = QByteArray(8192 - command.size(), 'a') + command;
        const QByteArray tooLong = QByteArray(8193 - command.size(), 'a') + command;

        QCOMPARE(exchange(workstation, tooLong, probe), QList<QByteArray>());
        QCOMPARE(m_lines, QStringList());
        QCOMPARE(exchange(workstation, longest, probe).size(), 1);
        QCOMPARE(m_lines, QStringList(QStringLiteral("127.0.0.1 ") + QString(8184, QLatin1Char('a')) + QStringLiteral(" 请求登陆....")));

        m_connected = false;
        QCOMPARE(exchange(workstation, tooLong, probe), QList<QByteArray>());
        QCOMPARE(exchange(workstation, longest, probe), QList<QByteArray>{"NLOG"});
    }

    // Many requests at once, more than one read round takes: every one is answered.
    void burst()
    {
        startEndpoint();
        Workstation workstation;
        const int count = 100;  // more than one read round, well inside the socket buffers
        for (int i = 0; i < count; ++i)
            QVERIFY(workstation.send("pos" + QByteArray::number(i) + "|connect", m_endpoint->boundPort()));
        const QList<QNetworkDatagram> replies = workstation.receive(count);
        QCOMPARE(replies.size(), count);
        QCOMPARE(m_lines.size(), count);
        QCOMPARE(m_lines.last(), QStringLiteral("127.0.0.1 pos99 请求登陆...."));
    }

    void refusedSender_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected") << true;
        QTest::newRow("not connected (not even NLOG)") << false;
    }

    // A sender outside the allowed ranges gets nothing; its refusal is logged once however often
    // it asks. An allowed sender is answered as usual.
    void refusedSender()
    {
        QFETCH(bool, connected);
        m_connected = connected;
        HostSettings host;
        host.allowedClients = QStringList{QStringLiteral("127.0.0.2/32")};
        startEndpoint(host);
        Workstation refused;                                   // 127.0.0.1
        Workstation allowed(QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(refused.isBound());
        if (!allowed.isBound())
            QSKIP("127.0.0.2 cannot be bound on this machine");

        for (const QByteArray& datagram : {QByteArray("pos|connect"), QByteArray("pos|connect"), QByteArray("x")})
            QVERIFY(refused.send(datagram, m_endpoint->boundPort()));
        QVERIFY(allowed.send("probe|connect", m_endpoint->boundPort()));
        const QList<QNetworkDatagram> answer = allowed.receive(1);
        QCOMPARE(answer.size(), 1);
        QCOMPARE(answer[0].data(), connected ? test::expectedReply("{ip}|sa||zy_sos|", m_localAddress) : QByteArray("NLOG"));
        QTest::qWait(100);  // a stray reply would be here by now; the probe answer already proves order
        QCOMPARE(refused.queued().size(), 0);

        QStringList expected{QStringLiteral("拒绝来自 127.0.0.1 的请求（不在允许的客户端网段内）")};
        if (connected)
            expected.append(QStringLiteral("127.0.0.2 probe 请求登陆...."));
        QCOMPARE(m_lines, expected);
        for (const QString& line : std::as_const(m_lines))
            QVERIFY(!line.contains(QLatin1String("|sa|")));
    }

    void startLines_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing to say") << QStringLiteral("GBK") << QStringList() << QStringList();
        QTest::newRow("unknown code page") << QStringLiteral("cp-nonsense") << QStringList()
                                           << QStringList{QStringLiteral("未知的客户端代码页“cp-nonsense”，改用 GBK")};
        QTest::newRow("some ranges invalid")
            << QStringLiteral("GBK") << QStringList{QStringLiteral("10.0.0.0/8"), QStringLiteral("bad"), QStringLiteral("1.2.3.4/99")}
            << QStringList{QStringLiteral("忽略无效的客户端网段设置：bad, 1.2.3.4/99")};
        QTest::newRow("all ranges invalid") << QStringLiteral("GBK") << QStringList{QStringLiteral("bad")}
                                            << QStringList{QStringLiteral("允许的客户端网段设置无效（bad），不回应任何工作站的请求")};
    }

    // What the settings could not give is said once, when listening starts.
    void startLines()
    {
        QFETCH(QString, codePage);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, lines);
        HostSettings host;
        host.clientCodePage = codePage;
        host.allowedClients = allowed;
        DiscoveryEndpoint& endpoint = startEndpoint(host);
        QVERIFY(endpoint.isActive());
        QVERIFY(endpoint.boundPort() != 0);
        endpoint.start(0);  // already listening: nothing happens, nothing said again
        QCOMPARE(m_lines, lines);
    }

    void bindFailure_data()
    {
        QTest::addColumn<int>("holderMode");
        QTest::addColumn<QString>("holderAddress");
        QTest::newRow("plain holder on all addresses") << int(QAbstractSocket::DefaultForPlatform) << QStringLiteral("0.0.0.0");
        QTest::newRow("holder asking to share") << int(QAbstractSocket::ShareAddress) << QStringLiteral("0.0.0.0");
        QTest::newRow("holder with reuse hint") << int(QAbstractSocket::ReuseAddressHint) << QStringLiteral("0.0.0.0");
        QTest::newRow("holder on loopback only") << int(QAbstractSocket::DefaultForPlatform) << QStringLiteral("127.0.0.1");
    }

    // Another program holds the port: start raises the fixed text and the endpoint stays inactive;
    // it can still start on a free port afterwards.
    void bindFailure()
    {
        QFETCH(int, holderMode);
        QFETCH(QString, holderAddress);
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress(holderAddress), 0, QAbstractSocket::BindMode(holderMode)));
        DiscoveryEndpoint endpoint(m_log, [] { return true; }, [] { return test::discoverySettings(); }, HostSettings{});
        try {
            endpoint.start(holder.localPort());
            QFAIL("start succeeded on a port in use");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("Could not bind socket. Address and port are already in use."));
        }
        QVERIFY(!endpoint.isActive());
        QCOMPARE(endpoint.boundPort(), quint16(0));

        endpoint.start(0);
        QVERIFY(endpoint.isActive());
    }

    // Two endpoints never share a port.
    void secondEndpointRefused()
    {
        DiscoveryEndpoint& first = startEndpoint();
        DiscoveryEndpoint second(m_log, [] { return true; }, [] { return test::discoverySettings(); }, HostSettings{});
        QVERIFY_THROWS_EXCEPTION(Failure, second.start(first.boundPort()));
        QVERIFY(!second.isActive());
        QVERIFY(first.isActive());
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryEndpoint)
#include "tst_discovery_endpoint.moc"
