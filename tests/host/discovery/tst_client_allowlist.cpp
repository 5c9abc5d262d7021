/*
 * Checks how IPv4 range text is parsed and which senders an allowlist built from such text lets
 * through. The table-driven tests come in pairs: a slot ending in _data fills rows, and Qt Test
 * runs the slot of the same name once per row. allows() takes the current time as a millisecond
 * number, so the refresh interval is tested without waiting. A lambda stands in for the machine's
 * subnets and counts its calls, which shows when the list reads them. The last test alone uses the
 * real network interfaces.
 */
#include "host/discovery/client_allowlist.h"

#include <QHostAddress>
#include <QTest>

using bathsrv::ClientAllowlist;
using bathsrv::Ipv4Range;

namespace {

quint32 ip(const char* text)
{
    return QHostAddress(QString::fromLatin1(text)).toIPv4Address();
}

}  // namespace

class TestClientAllowlist : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        // The range column holds the normalized text expected from toString(); rows with valid set
        // to false leave it empty and it is not compared.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("range");
        QTest::newRow("bare address") << QStringLiteral("192.168.1.20") << true << QStringLiteral("192.168.1.20/32");
        QTest::newRow("subnet") << QStringLiteral("192.168.1.0/24") << true << QStringLiteral("192.168.1.0/24");
        QTest::newRow("host bits cleared") << QStringLiteral("10.1.2.3/8") << true << QStringLiteral("10.0.0.0/8");
        QTest::newRow("everything") << QStringLiteral("0.0.0.0/0") << true << QStringLiteral("0.0.0.0/0");
        QTest::newRow("prefix 32") << QStringLiteral("10.0.0.1/32") << true << QStringLiteral("10.0.0.1/32");
        QTest::newRow("octet zero") << QStringLiteral("10.0.0.0/16") << true << QStringLiteral("10.0.0.0/16");
        QTest::newRow("prefix 33") << QStringLiteral("10.0.0.0/33") << false << QString();
        QTest::newRow("prefix empty") << QStringLiteral("10.0.0.0/") << false << QString();
        QTest::newRow("negative prefix") << QStringLiteral("10.0.0.0/-1") << false << QString();
        QTest::newRow("netmask notation") << QStringLiteral("10.0.0.0/255.0.0.0") << false << QString();
        QTest::newRow("octet 256") << QStringLiteral("10.0.0.256") << false << QString();
        QTest::newRow("three octets") << QStringLiteral("10.0.1") << false << QString();
        QTest::newRow("five octets") << QStringLiteral("10.0.0.1.2") << false << QString();
        QTest::newRow("empty octet") << QStringLiteral("10..0.1") << false << QString();
        // Some parsers read 010 as octal 8, others as decimal 10. Refusing the text avoids
        // allowing a different network than the one meant.
        QTest::newRow("leading zero (octal to some)") << QStringLiteral("010.0.0.1") << false << QString();
        QTest::newRow("sign") << QStringLiteral("+10.0.0.1") << false << QString();
        QTest::newRow("inner blank") << QStringLiteral("10.0. 0.1") << false << QString();
        QTest::newRow("host name") << QStringLiteral("frontdesk") << false << QString();
        QTest::newRow("IPv6") << QStringLiteral("::1") << false << QString();
        QTest::newRow("two slashes") << QStringLiteral("10.0.0.0/8/8") << false << QString();
        // The first character is a Unicode digit but not ASCII '1', so a parser relying on a
        // general Unicode digit test would let it through.
        QTest::newRow("full-width digits") << QStringLiteral("１0.0.0.1") << false << QString();
        QTest::newRow("empty") << QString() << false << QString();
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, range);
        // No successful parse can give this value: under prefix 1 the address 1 has a host bit
        // set, which parsing clears. Finding it unchanged after a failure proves the output was
        // left alone.
        Ipv4Range parsed{1, 1};
        QCOMPARE(Ipv4Range::parse(text, parsed), valid);
        if (valid)
            QCOMPARE(parsed.toString(), range);
        else
            QCOMPARE(parsed, (Ipv4Range{1, 1}));
    }

    void configured_data()
    {
        QTest::addColumn<QStringList>("configured");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QStringList>("invalid");
        const QStringList lan{QStringLiteral("192.168.1.0/24"), QStringLiteral("10.0.0.9")};
        QTest::newRow("inside range") << lan << QStringLiteral("192.168.1.77") << true << QStringList();
        QTest::newRow("single address") << lan << QStringLiteral("10.0.0.9") << true << QStringList();
        QTest::newRow("neighbour of single address") << lan << QStringLiteral("10.0.0.10") << false << QStringList();
        QTest::newRow("outside") << lan << QStringLiteral("192.168.2.1") << false << QStringList();
        // Once ranges are configured, loopback needs an entry of its own; it is accepted by itself
        // only when nothing is configured.
        QTest::newRow("loopback not implied") << lan << QStringLiteral("127.0.0.1") << false << QStringList();
        QTest::newRow("blanks trimmed") << QStringList{QStringLiteral("  192.168.1.0/24 ")} << QStringLiteral("192.168.1.5") << true << QStringList();
        QTest::newRow("invalid left out, valid kept")
            << QStringList{QStringLiteral("bogus"), QStringLiteral("192.168.1.0/24"), QStringLiteral("10.0.0.0/40")}
            << QStringLiteral("192.168.1.5") << true << QStringList{QStringLiteral("bogus"), QStringLiteral("10.0.0.0/40")};
        // A restriction that cannot be read is not widened to the default: nobody is answered.
        QTest::newRow("all invalid refuses everyone") << QStringList{QStringLiteral("bogus")} << QStringLiteral("127.0.0.1") << false
                                                      << QStringList{QStringLiteral("bogus")};
    }

    void configured()
    {
        QFETCH(QStringList, configured);
        QFETCH(QString, sender);
        QFETCH(bool, allowed);
        QFETCH(QStringList, invalid);
        int sourceCalls = 0;
        ClientAllowlist list(configured, [&] {
            ++sourceCalls;
            return QList<Ipv4Range>{{0, 0}};
        });
        QVERIFY(!list.usesLocalSubnets());
        QCOMPARE(list.allows(ip(sender.toLatin1().constData()), 0), allowed);
        QCOMPARE(list.invalidEntries(), invalid);
        QCOMPARE(sourceCalls, 0);  // the machine's subnets play no part
    }

    // Nothing configured: loopback and the machine's subnets; an unknown sender makes the subnets
    // be read again, but not more often than the refresh interval.
    void localSubnets()
    {
        // The lambda captures this list by reference, so later changes reach the allowlist only
        // when it reads again.
        QList<Ipv4Range> subnets{{ip("192.168.1.0"), 24}};
        int reads = 0;
        // Blank and empty entries count as nothing configured, unlike "bogus", which counts as a
        // restriction and refuses everyone.
        ClientAllowlist list({QStringLiteral(" "), QString()}, [&] {
            ++reads;
            return subnets;
        });
        QVERIFY(list.usesLocalSubnets());
        QCOMPARE(reads, 1);
        QVERIFY(list.allows(ip("127.0.0.1"), 0));
        QVERIFY(list.allows(ip("127.200.0.1"), 0));
        QVERIFY(list.allows(ip("192.168.1.200"), 0));
        QCOMPARE(reads, 1);

        // An unknown sender: read again at once (nothing read since start has a time yet).
        subnets.append({ip("10.0.0.0"), 8});
        QVERIFY(list.allows(ip("10.1.1.1"), 1000));
        QCOMPARE(reads, 2);

        // Within the interval no further reads, whatever arrives.
        subnets.append({ip("172.16.0.0"), 12});
        // The subnet is already in the source, but the last read was at 1000 and the interval
        // lacks one millisecond, so the old ranges still decide.
        QVERIFY(!list.allows(ip("172.16.0.1"), 1000 + ClientAllowlist::kRefreshIntervalMs - 1));
        // This relies on kRefreshIntervalMs being above 1000, since 2000 is 1000 ms after the last
        // read.
        QVERIFY(!list.allows(ip("8.8.8.8"), 2000));
        QCOMPARE(reads, 2);

        // After it, the new subnet is seen; a lost one is gone.
        subnets.removeFirst();
        // The interval's end is inclusive: at exactly 1000 plus the interval the unknown sender
        // causes the third read.
        QVERIFY(list.allows(ip("172.16.0.1"), 1000 + ClientAllowlist::kRefreshIntervalMs));
        QCOMPARE(reads, 3);
        QVERIFY(!list.allows(ip("192.168.1.200"), 1000 + ClientAllowlist::kRefreshIntervalMs + 1));
        QVERIFY(list.allows(ip("127.0.0.1"), 1000 + ClientAllowlist::kRefreshIntervalMs + 2));
        QCOMPARE(list.ranges().first().toString(), QStringLiteral("127.0.0.0/8"));
    }

    // The real interface reading: loopback is up on any machine that runs these tests.
    void interfaceSubnets()
    {
        const QList<Ipv4Range> subnets = ClientAllowlist::interfaceSubnets();
        QVERIFY(!subnets.isEmpty());
        bool hasLoopback = false;
        for (const Ipv4Range& range : subnets) {
            // Qt reports an unknown prefix length as -1, which must not end up in a range.
            QVERIFY(range.prefixLength >= 0 && range.prefixLength <= 32);
            hasLoopback = hasLoopback || range.contains(ip("127.0.0.1"));
        }
        QVERIFY(hasLoopback);
        ClientAllowlist list({});
        QVERIFY(list.allows(ip("127.0.0.1"), 0));
    }
};

QTEST_GUILESS_MAIN(TestClientAllowlist)
#include "tst_client_allowlist.moc"
