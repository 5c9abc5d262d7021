/*
 * Checks how the machine's own IPv4 address is chosen, tested for loopback and written as text,
 * first on made-up values and then on the real machine. The table tests feed chooseReachableIpv4 a
 * resolved address and an interface list built by ip() and iface(), so their results do not depend
 * on the network. The last test compares localIpv4Address and LocalIpAddress with an address found
 * by a separate helper, and uses Qt's interface list to decide whether a loopback result is
 * acceptable.
 */
#include "host/discovery/discovery_request.h"
#include "platform/local_address.h"
#include "support/machine_address.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTest>

using bathsrv::platform::InterfaceIpv4;
namespace platform = bathsrv::platform;

namespace {

constexpr std::uint32_t ip(int a, int b, int c, int d)
{
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | std::uint32_t(d);
}

// The defaults describe a usable interface, so a table row spells out only what makes its entry
// unusable.
InterfaceIpv4 iface(std::uint32_t address, bool up = true, bool loopback = false)
{
    InterfaceIpv4 entry;
    entry.address = address;
    entry.up = up;
    entry.loopback = loopback;
    return entry;
}

// Whether this machine has an up IPv4 address outside 127.0.0.0/8, seen through Qt rather than
// through the code under test.
bool machineHasOtherAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        // Being up and not flagged loopback is not enough; the address itself is checked below as
        // well, since a 127.x address can sit on another interface.
        if (!i.flags().testFlag(QNetworkInterface::IsUp) || i.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
                return true;
        }
    }
    return false;
}

}  // namespace

// Lets the test table carry the list as a column value; the macro has to stand outside the
// namespaces.
Q_DECLARE_METATYPE(std::vector<InterfaceIpv4>)

class TestLocalAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<quint32>("resolved");
        QTest::addColumn<std::vector<InterfaceIpv4>>("interfaces");
        QTest::addColumn<quint32>("chosen");
        const quint32 lan = ip(192, 168, 1, 20);
        const quint32 lan2 = ip(10, 0, 0, 7);
        const quint32 lo = ip(127, 0, 0, 1);
        const quint32 debianLo = ip(127, 0, 1, 1);
        // The resolved address is not in the interface list and is still kept: the list is
        // consulted only when the resolved address is a loopback one.
        QTest::newRow("resolved address kept") << lan << std::vector{iface(lo, true, true), iface(lan2)} << lan;
        QTest::newRow("loopback replaced") << lo << std::vector{iface(lo, true, true), iface(lan)} << lan;
        QTest::newRow("127.0.1.1 replaced") << debianLo << std::vector{iface(lo, true, true), iface(lan)} << lan;
        // Both would do, so the order of the list decides.
        QTest::newRow("first usable interface") << lo << std::vector{iface(lan2), iface(lan)} << lan2;
        QTest::newRow("down interface skipped") << lo << std::vector{iface(lan2, false), iface(lan)} << lan;
        QTest::newRow("loopback-flagged skipped") << lo << std::vector{iface(lan2, true, true), iface(lan)} << lan;
        // This entry is up and carries no loopback flag; its address alone rules it out.
        QTest::newRow("127/8 on another interface skipped") << lo << std::vector{iface(ip(127, 0, 0, 5)), iface(lan)} << lan;
        QTest::newRow("unset address skipped") << lo << std::vector{iface(0), iface(lan)} << lan;
        QTest::newRow("only loopback") << debianLo << std::vector{iface(lo, true, true)} << debianLo;
        QTest::newRow("no interfaces") << lo << std::vector<InterfaceIpv4>{} << lo;
    }

    void choice()
    {
        QFETCH(quint32, resolved);
        QFETCH(std::vector<InterfaceIpv4>, interfaces);
        QFETCH(quint32, chosen);
        QCOMPARE(platform::chooseReachableIpv4(resolved, interfaces), chosen);
    }

    void dotted_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << ip(0, 0, 0, 0) << QStringLiteral("0.0.0.0");
        QTest::newRow("lan") << ip(192, 168, 1, 20) << QStringLiteral("192.168.1.20");
        QTest::newRow("broadcast") << ip(255, 255, 255, 255) << QStringLiteral("255.255.255.255");
    }

    void dotted()
    {
        QFETCH(quint32, address);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(platform::dottedIpv4(address)), text);
    }

    void loopbackRange()
    {
        QVERIFY(platform::isLoopbackIpv4(ip(127, 0, 0, 1)));
        QVERIFY(platform::isLoopbackIpv4(ip(127, 255, 255, 254)));
        QVERIFY(!platform::isLoopbackIpv4(ip(126, 255, 255, 255)));
        QVERIFY(!platform::isLoopbackIpv4(ip(128, 0, 0, 1)));
    }

    // On this machine: the address found by another route (the resolver's own tool, the
    // interface list of `ip`), in canonical dotted form, and one that other machines can reach
    // whenever there is such an address.
    void thisMachine()
    {
        QString routeError;
        const QString expected = bathsrv::test::machineIpv4Address(routeError);
        // Without an address to compare with the test cannot judge anything, so it stops here with
        // the helper's own reason.
        QVERIFY2(!expected.isEmpty(), qPrintable(routeError));

        std::string dotted;
        std::string error;
        QVERIFY2(platform::localIpv4Address(dotted, error), error.c_str());
        const QString text = QString::fromStdString(dotted);
        QCOMPARE(text, expected);
        QHostAddress address;
        QVERIFY2(address.setAddress(text), qPrintable(text));
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
        // A machine with nothing but loopback may report a loopback address, so the check applies
        // only where Qt sees another one.
        if (machineHasOtherAddress())
            QVERIFY2(!address.isLoopback(), qPrintable(text));

        // The handler's form gives the same.
        QCOMPARE(bathsrv::LocalIpAddress(), expected);
    }
};

QTEST_GUILESS_MAIN(TestLocalAddress)
#include "tst_local_address.moc"
