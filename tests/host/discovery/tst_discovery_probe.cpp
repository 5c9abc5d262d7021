// The workstation's side of discovery: the broadcast addresses of the local subnets (worked out
// from given interface entries, so nothing here sends beyond loopback), how an answer is read,
// and a request and its answers over real sockets on loopback.
#include "host/discovery/discovery_probe.h"
#include "shared/failure.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <future>
#include <memory>

using namespace bathsrv;

// QTest::addColumn and QFETCH move values through Qt's metatype system, which has to know this
// enum. The macro must stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(bathsrv::DiscoveryAnswer::Kind)

namespace {

quint32 ip(const char* dotted)
{
    return QHostAddress(QString::fromLatin1(dotted)).toIPv4Address();
}

// The defaults describe a usable interface, so a row names only what differs. The prefix is passed
// on unchecked, which lets rows try -1 and 33.
InterfaceIpv4Entry entry(const char* dotted, int prefix, bool up = true, bool loopback = false, bool broadcast = true)
{
    InterfaceIpv4Entry e;
    e.address = ip(dotted);
    e.prefixLength = prefix;
    e.up = up;
    e.loopback = loopback;
    e.canBroadcast = broadcast;
    return e;
}

// Keeps order and duplicates as they are, so the comparison also notices a repeated or misplaced
// address.
QStringList dotted(const QList<quint32>& addresses)
{
    QStringList out;
    for (const quint32 a : addresses)
        out << QHostAddress(a).toString();
    return out;
}

}  // namespace

class TestDiscoveryProbe final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void broadcastAddresses_data();
    void broadcastAddresses();
    void readAnswer_data();
    void readAnswer();
    void asksAndCollectsAnswers();
    void silenceEndsAfterTheWait();
};

// Each expected address is the interface's own address with all host bits set to 1.
void TestDiscoveryProbe::broadcastAddresses_data()
{
    QTest::addColumn<QList<InterfaceIpv4Entry>>("entries");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a /24 subnet") << QList<InterfaceIpv4Entry>{entry("192.168.1.23", 24)}
                                  << QStringList{QStringLiteral("192.168.1.255")};
    // With 22 prefix bits, the low two bits of the third octet belong to the host part: 5 (binary
    // 101) becomes 7 and the last octet becomes 255.
    QTest::newRow("a /22 subnet") << QList<InterfaceIpv4Entry>{entry("10.20.5.7", 22)}
                                  << QStringList{QStringLiteral("10.20.7.255")};
    QTest::newRow("a /8 subnet") << QList<InterfaceIpv4Entry>{entry("10.1.2.3", 8)}
                                 << QStringList{QStringLiteral("10.255.255.255")};
    QTest::newRow("a /30 link") << QList<InterfaceIpv4Entry>{entry("172.16.0.1", 30)}
                                << QStringList{QStringLiteral("172.16.0.3")};
    // All 32 bits are host bits here. The row covers an edge where shifting a 32-bit value by 32
    // would be undefined in C++.
    QTest::newRow("prefix 0") << QList<InterfaceIpv4Entry>{entry("10.0.0.1", 0)}
                              << QStringList{QStringLiteral("255.255.255.255")};
    QTest::newRow("loopback is left out")
        << QList<InterfaceIpv4Entry>{entry("127.0.0.1", 8, true, true), entry("192.168.1.23", 24)}
        << QStringList{QStringLiteral("192.168.1.255")};
    // The interface flag is not enough on its own; the address itself also has to be looked at.
    QTest::newRow("a 127 address not flagged loopback is left out")
        << QList<InterfaceIpv4Entry>{entry("127.0.1.1", 8)} << QStringList{};
    QTest::newRow("an interface that is down is left out")
        << QList<InterfaceIpv4Entry>{entry("192.168.1.23", 24, false), entry("192.168.2.5", 24)}
        << QStringList{QStringLiteral("192.168.2.255")};
    QTest::newRow("an interface that cannot broadcast is left out")
        << QList<InterfaceIpv4Entry>{entry("10.8.0.6", 24, true, false, false)} << QStringList{};
    // A /32 holds a single address, and both addresses of a /31 belong to hosts, so neither leaves
    // one over for broadcast.
    QTest::newRow("host routes and point-to-point pairs have no broadcast")
        << QList<InterfaceIpv4Entry>{entry("10.9.0.1", 32), entry("10.9.1.0", 31)} << QStringList{};
    QTest::newRow("a prefix out of range counts as a host route")
        << QList<InterfaceIpv4Entry>{entry("10.9.0.1", -1), entry("10.9.0.2", 33)} << QStringList{};
    QTest::newRow("two addresses in one subnet give one broadcast, in order of appearance")
        << QList<InterfaceIpv4Entry>{entry("192.168.5.9", 24), entry("10.0.0.4", 16), entry("192.168.5.10", 24)}
        << QStringList{QStringLiteral("192.168.5.255"), QStringLiteral("10.0.255.255")};
    QTest::newRow("no interfaces") << QList<InterfaceIpv4Entry>{} << QStringList{};
}

void TestDiscoveryProbe::broadcastAddresses()
{
    QFETCH(QList<InterfaceIpv4Entry>, entries);
    QFETCH(QStringList, expected);
    QCOMPARE(dotted(subnetBroadcastAddresses(entries)), expected);
}

void TestDiscoveryProbe::readAnswer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<DiscoveryAnswer::Kind>("kind");
    QTest::addColumn<QStringList>("fields");  // host, user, password, database

    using Kind = DiscoveryAnswer::Kind;
    // The empty text between two bars is a valid, empty password, and the closing bar ends the
    // database name.
    QTest::newRow("defaults") << QStringLiteral("192.168.1.10|sa||zy_sos|") << Kind::Settings
                              << QStringList{QStringLiteral("192.168.1.10"), QStringLiteral("sa"), QString(),
                                             QStringLiteral("zy_sos")};
    // The port after the comma stays part of the host field and is not split off.
    QTest::newRow("address with port and a password")
        << QStringLiteral("192.168.1.10,1500|front|密码9|浴场|") << Kind::Settings
        << QStringList{QStringLiteral("192.168.1.10,1500"), QStringLiteral("front"), QStringLiteral("密码9"),
                       QStringLiteral("浴场")};
    QTest::newRow("NLOG") << QStringLiteral("NLOG") << Kind::NotConnected << QStringList{{}, {}, {}, {}};
    QTest::newRow("nlog in small letters") << QStringLiteral("nlog") << Kind::Unreadable << QStringList{{}, {}, {}, {}};
    // Splitting at the bars gives six parts instead of the usual five. Nothing tells which bar
    // belongs to the password, so the answer is refused rather than guessed at.
    QTest::newRow("a password holding |") << QStringLiteral("192.168.1.10|sa|a|b|zy_sos|") << Kind::Unreadable
                                          << QStringList{{}, {}, {}, {}};
    QTest::newRow("last bar missing") << QStringLiteral("192.168.1.10|sa||zy_sos") << Kind::Unreadable
                                      << QStringList{{}, {}, {}, {}};
    QTest::newRow("empty") << QString() << Kind::Unreadable << QStringList{{}, {}, {}, {}};
}

void TestDiscoveryProbe::readAnswer()
{
    QFETCH(QString, text);
    QFETCH(DiscoveryAnswer::Kind, kind);
    QFETCH(QStringList, fields);
    const DiscoveryAnswer answer = readDiscoveryAnswer(text);
    QCOMPARE(answer.kind, kind);
    // The fields are compared for every kind, so a refused answer must not leave half-read values
    // behind.
    QCOMPARE((QStringList{answer.host, answer.userName, answer.password, answer.database}), fields);
}

// A responder on loopback that answers twice, from its own port; a datagram from another port
// is no answer. With untilFirst the call returns after the first one.
void TestDiscoveryProbe::asksAndCollectsAnswers()
{
    // The responder runs on a thread of its own, since the caller blocks in its wait.
    std::promise<quint16> servicePort;
    std::future<quint16> portReady = servicePort.get_future();
    // Both sockets are created inside the lambda because a Qt socket belongs to the thread that
    // creates it.
    std::unique_ptr<QThread> responder(QThread::create([&servicePort] {
        QUdpSocket service;
        QUdpSocket stranger;
        if (!service.bind(QHostAddress::LocalHost, 0) || !stranger.bind(QHostAddress::LocalHost, 0)) {
            // Zero reports the failed bind. Without a value the test thread would block in
            // portReady.get() for good.
            servicePort.set_value(0);
            return;
        }
        servicePort.set_value(service.localPort());
        // The port is published after binding, so a request arriving before this wait is queued,
        // not lost. The limit lets the thread end if none comes.
        if (!service.waitForReadyRead(10'000))
            return;
        const QNetworkDatagram request = service.receiveDatagram();
        if (request.data() != QByteArray("PC01|connect"))
            return;
        const QHostAddress to = request.senderAddress();
        const auto port = quint16(request.senderPort());
        // Well formed, from the same address and sent first: only its source port marks it as
        // foreign. If it were accepted, there would be three answers instead of two.
        stranger.writeDatagram(QByteArray("127.0.0.1|x||y|"), to, port);
        service.writeDatagram(QByteArray("NLOG"), to, port);
        service.writeDatagram(QByteArray("127.0.0.1|sa||zy_sos|"), to, port);
    }));
    responder->start();
    const quint16 port = portReady.get();
    QVERIFY(port != 0);

    // Passing false for the last argument keeps collecting after the first answer, which is needed
    // to see the second.
    const QList<ReceivedAnswer> answers =
        askForDiscovery(QByteArray("PC01|connect"), {QHostAddress(QHostAddress::LocalHost)}, port, 2000, false);
    // Joined before the comparisons, because a failing QCOMPARE leaves the function and destroying
    // a QThread that is still running aborts the program.
    QVERIFY(responder->wait(10'000));

    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.at(0).bytes, QByteArray("NLOG"));
    QCOMPARE(answers.at(1).bytes, QByteArray("127.0.0.1|sa||zy_sos|"));
    QCOMPARE(answers.at(0).sender, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(answers.at(0).senderPort, port);
}

void TestDiscoveryProbe::silenceEndsAfterTheWait()
{
    // A port nobody listens on: bound and let go again.
    quint16 port = 0;
    {
        // The inner scope destroys the socket, which frees the port before the request is sent
        // there.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        port = probe.localPort();
    }
    // Passing true would end the call at a first answer; as none comes, the 300 ms limit ends it
    // and the list stays empty.
    const QList<ReceivedAnswer> answers =
        askForDiscovery(QByteArray("PC01|connect"), {QHostAddress(QHostAddress::LocalHost)}, port, 300, true);
    QVERIFY(answers.isEmpty());
}

QTEST_GUILESS_MAIN(TestDiscoveryProbe)
#include "tst_discovery_probe.moc"
