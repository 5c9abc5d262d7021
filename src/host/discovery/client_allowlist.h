#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace bathsrv {

// An IPv4 range: `network` (host byte order, host bits cleared) and a prefix length 0..32.
struct Ipv4Range {
    quint32 network = 0;
    int prefixLength = 32;

    bool contains(quint32 address) const;
    QString toString() const;  // "192.168.1.0/24"
    bool operator==(const Ipv4Range&) const = default;

    // Strict form: four decimal octets 0..255, optionally "/" and a prefix length 0..32; a bare
    // address is /32. Host bits are cleared ("10.1.2.3/8" is 10.0.0.0/8). False for anything else
    // (blanks inside, IPv6, host names, netmask notation), `range` untouched.
    static bool parse(const QString& text, Ipv4Range& range);
};

// Which senders may ask the discovery endpoint for the database login.
//
// Configured ranges are used as given. Without any configured entry, loopback (127.0.0.0/8) and
// the IPv4 subnets of this machine's up interfaces are allowed; those subnets are read again
// when an unknown sender arrives, at most once per refresh interval, so an address gained after
// start (a new lease, a cable plugged in late) is not locked out for good.
class ClientAllowlist final {
public:
    using SubnetSource = std::function<QList<Ipv4Range>()>;

    static constexpr qint64 kRefreshIntervalMs = 30'000;

    // `configured` as read from the settings; entries that do not parse are left out and listed
    // by invalidEntries(). When entries were configured but none parses, nobody is allowed: the
    // owner asked for a restriction, so it is never widened to the default.
    // `localSubnets` gives this machine's subnets (read here once, then again as described above);
    // the default reads the network interfaces.
    explicit ClientAllowlist(const QStringList& configured, SubnetSource localSubnets = {});

    // Whether `address` (IPv4, host byte order) may be answered. `nowMs` is a monotonic time in
    // milliseconds, used only to pace the rereading of the local subnets.
    bool allows(quint32 address, qint64 nowMs);

    bool usesLocalSubnets() const { return m_useLocal; }
    const QStringList& invalidEntries() const { return m_invalid; }
    // The ranges in force right now (configured ones, or loopback plus the last read subnets).
    QList<Ipv4Range> ranges() const;

    // The IPv4 subnets of this machine's up interfaces, loopback included.
    static QList<Ipv4Range> interfaceSubnets();

private:
    bool matches(quint32 address) const;

    QList<Ipv4Range> m_configured;
    QStringList m_invalid;
    bool m_useLocal = false;
    SubnetSource m_source;
    QList<Ipv4Range> m_local;
    std::optional<qint64> m_lastRefreshMs;  // unset: the subnets read at construction, no time known
};

}  // namespace bathsrv
