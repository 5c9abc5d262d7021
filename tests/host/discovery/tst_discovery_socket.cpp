// The discovery endpoint's socket in both of its variants (datagrams in batches where the system
// has them, one by one elsewhere), over real sockets on loopback: what reaches the handler, what
// goes back and from which port, the size limit, a flood, and a port that is taken.
#include "host/discovery/discovery_endpoint_socket.h"
#include "shared/failure.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <memory>

using bathsrv::DiscoveryDatagramHandler;
using bathsrv::DiscoverySocket;
using bathsrv::Failure;

namespace {

constexpr int kWaitMs = 15'000;  // generous: a loaded machine may be slow

// Answers "re:" + the datagram, except for datagrams that start with "quiet"; records what came.
class EchoHandler final : public DiscoveryDatagramHandler {
public:
    std::optional<QByteArray> datagram(QByteArrayView bytes, quint32 senderIpv4, qint64 nowMs) override
    {
        received.append(bytes.toByteArray());
        senders.append(senderIpv4);
        clockReadings.append(nowMs);
        if (bytes.startsWith("quiet"))
            return std::nullopt;
        return QByteArray("re:") + bytes.toByteArray();
    }
    void sendFailed(const QString& reason) override { failures.append(reason); }
    void repliesSent(int count) override { sent += count; }
    qint64 nowMs() const override { return 42; }

    QList<QByteArray> received;
    QList<quint32> senders;
    QList<qint64> clockReadings;
    QStringList failures;
    int sent = 0;
};

using Opener = std::function<std::unique_ptr<DiscoverySocket>(quint16, DiscoveryDatagramHandler&)>;

Opener opener(const QString& variant)
{
    if (variant == QLatin1String("portable"))
        return &DiscoverySocket::openPortable;
    return &DiscoverySocket::open;
}

QList<QNetworkDatagram> receive(QUdpSocket& socket, int count)
{
    QList<QNetworkDatagram> got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < count && clock.elapsed() < kWaitMs) {
        while (socket.hasPendingDatagrams())
            got.append(socket.receiveDatagram());
        if (got.size() < count)
            QTest::qWait(2);
    }
    return got;
}

}  // namespace

class TestDiscoverySocket : public QObject {
    Q_OBJECT

    void variants()
    {
        QTest::addColumn<QString>("variant");
        QTest::newRow("this system's") << QStringLiteral("system");
        QTest::newRow("portable") << QStringLiteral("portable");
    }

private Q_SLOTS:
    void exchange_data() { variants(); }
    // Each datagram reaches the handler whole with its sender; replies go back to the sender's
    // port from the bound port, in order; a datagram without reply gets nothing.
    void exchange()
    {
        QFETCH(QString, variant);
        EchoHandler handler;
        const std::unique_ptr<DiscoverySocket> socket = opener(variant)(0, handler);
        QVERIFY(socket->localPort() != 0);
        QUdpSocket workstation;
        QVERIFY(workstation.bind(QHostAddress::LocalHost, 0));
        for (const QByteArray& d : {QByteArray("PC01|connect"), QByteArray("quiet please"), QByteArray(), QByteArray("x")})
            QCOMPARE(workstation.writeDatagram(d, QHostAddress::LocalHost, socket->localPort()), qint64(d.size()));

        const QList<QNetworkDatagram> replies = receive(workstation, 3);
        QCOMPARE(replies.size(), 3);
        QCOMPARE(replies[0].data(), QByteArray("re:PC01|connect"));
        QCOMPARE(replies[1].data(), QByteArray("re:"));
        QCOMPARE(replies[2].data(), QByteArray("re:x"));
        for (const QNetworkDatagram& reply : replies) {
            QCOMPARE(quint16(reply.senderPort()), socket->localPort());
            QCOMPARE(reply.senderAddress(), QHostAddress(QHostAddress::LocalHost));
        }
        QCOMPARE(handler.received, (QList<QByteArray>{"PC01|connect", "quiet please", "", "x"}));
        QCOMPARE(handler.senders, (QList<quint32>{0x7F000001, 0x7F000001, 0x7F000001, 0x7F000001}));
        QCOMPARE(handler.clockReadings.first(), qint64(42));
        QCOMPARE(handler.failures, QStringList());
        QCOMPARE(handler.sent, 3);
    }

    void sizeLimit_data() { variants(); }
    // 8192 bytes are a datagram like any other; one byte more never reaches the handler.
    void sizeLimit()
    {
        QFETCH(QString, variant);
        EchoHandler handler;
        const std::unique_ptr<DiscoverySocket> socket = opener(variant)(0, handler);
        QUdpSocket workstation;
        QVERIFY(workstation.bind(QHostAddress::LocalHost, 0));
        const QByteArray longest(8192, 'a');
        const QByteArray tooLong(8193, 'b');
        workstation.writeDatagram(tooLong, QHostAddress::LocalHost, socket->localPort());
        workstation.writeDatagram(longest, QHostAddress::LocalHost, socket->localPort());
        workstation.writeDatagram("after", QHostAddress::LocalHost, socket->localPort());
        const QList<QNetworkDatagram> replies = receive(workstation, 2);
        QCOMPARE(replies.size(), 2);
        QCOMPARE(replies[0].data(), QByteArray("re:") + longest);
        QCOMPARE(replies[1].data(), QByteArray("re:after"));
        QCOMPARE(handler.received.size(), 2);
    }

    void flood_data() { variants(); }
    // More datagrams than one round takes, from several senders: every one answered to its sender.
    void flood()
    {
        QFETCH(QString, variant);
        EchoHandler handler;
        const std::unique_ptr<DiscoverySocket> socket = opener(variant)(0, handler);
        QUdpSocket first;
        QUdpSocket second;
        QVERIFY(first.bind(QHostAddress::LocalHost, 0));
        QVERIFY(second.bind(QHostAddress::LocalHost, 0));
        const int each = 80;  // 160 in all: more than two rounds of 64, well inside the socket buffers
        for (int i = 0; i < each; ++i) {
            first.writeDatagram("a" + QByteArray::number(i), QHostAddress::LocalHost, socket->localPort());
            second.writeDatagram("b" + QByteArray::number(i), QHostAddress::LocalHost, socket->localPort());
        }
        const QList<QNetworkDatagram> toFirst = receive(first, each);
        const QList<QNetworkDatagram> toSecond = receive(second, each);
        QCOMPARE(toFirst.size(), each);
        QCOMPARE(toSecond.size(), each);
        for (int i = 0; i < each; ++i) {
            QCOMPARE(toFirst[i].data(), QByteArray("re:a") + QByteArray::number(i));
            QCOMPARE(toSecond[i].data(), QByteArray("re:b") + QByteArray::number(i));
        }
        QCOMPARE(handler.received.size(), 2 * each);
    }

    void portTaken_data() { variants(); }
    // The fixed text for a port in use, whichever variant; the port is free again after the end.
    void portTaken()
    {
        QFETCH(QString, variant);
        EchoHandler handler;
        quint16 port = 0;
        {
            const std::unique_ptr<DiscoverySocket> holder = opener(variant)(0, handler);
            port = holder->localPort();
            try {
                opener(variant)(port, handler);
                QFAIL("a second socket bound the same port");
            } catch (const Failure& failure) {
                QCOMPARE(failure.message(), QStringLiteral("Could not bind socket. Address and port are already in use."));
            }
        }
        const std::unique_ptr<DiscoverySocket> again = opener(variant)(port, handler);
        QCOMPARE(again->localPort(), port);
    }
};

QTEST_GUILESS_MAIN(TestDiscoverySocket)
#include "tst_discovery_socket.moc"
