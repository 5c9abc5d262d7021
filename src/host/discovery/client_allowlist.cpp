/*
 * Decides whether an IPv4 address lies in a set of allowed ranges. The constructor parses the
 * configured entries; when there are none, the ranges come from a subnet source, by default the
 * interfaces that are up. In that case allows() reads the source again on a miss, at a limited
 * rate, while a configured list stays fixed.
 */
#include "host/discovery/client_allowlist.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace bathsrv {
namespace {

quint32 maskFor(int prefixLength)
{
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. Prefix 24
    // shifts by 8 and gives 0xFFFFFF00.
    return prefixLength == 0 ? 0u : ~quint32(0) << (32 - prefixLength);
}

// Decimal digits only, at most `maxDigits` of them, value at most `maxValue`. A leading zero is
// refused: some resolvers read "010" as octal, so such an entry could mean two different ranges.
bool parseNumber(QStringView text, int maxDigits, uint maxValue, uint& value)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    if (text.size() > 1 && text.front() == QLatin1Char('0'))
        return false;
    uint n = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        n = n * 10 + uint(c.unicode() - '0');
    }
    // The digit limit, 3 at most for the callers here, keeps n at 999 or below, so the sum cannot
    // overflow before this check.
    if (n > maxValue)
        return false;
    value = n;
    return true;
}

const Ipv4Range kLoopback{0x7F000000u, 8};

}  // namespace

bool Ipv4Range::contains(quint32 address) const
{
    // Works only while network has its host bits clear, which parse() and interfaceSubnets()
    // ensure by masking.
    return (address & maskFor(prefixLength)) == network;
}

QString Ipv4Range::toString() const
{
    return QHostAddress(network).toString() + QLatin1Char('/') + QString::number(prefixLength);
}

bool Ipv4Range::parse(const QString& text, Ipv4Range& range)
{
    QStringView rest(text);
    // An entry without a slash is a single host.
    uint prefix = 32;
    if (const qsizetype slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
        if (!parseNumber(rest.mid(slash + 1), 2, 32, prefix))
            return false;
        rest = rest.left(slash);
    }
    const auto parts = rest.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 address = 0;
    for (const QStringView part : parts) {
        uint octet = 0;
        if (!parseNumber(part, 3, 255, octet))
            return false;
        address = (address << 8) | octet;
    }
    range.prefixLength = int(prefix);
    range.network = address & maskFor(int(prefix));
    return true;
}

ClientAllowlist::ClientAllowlist(const QStringList& configured, SubnetSource localSubnets)
    : m_source(localSubnets ? std::move(localSubnets) : SubnetSource(&ClientAllowlist::interfaceSubnets))
{
    for (const QString& raw : configured) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        Ipv4Range range;
        if (Ipv4Range::parse(entry, range))
            m_configured.append(range);
        else
            m_invalid.append(entry);
    }
    // An invalid entry also rules out the local subnets, so a list holding nothing but typos
    // allows no address instead of falling back to a wider set.
    m_useLocal = m_configured.isEmpty() && m_invalid.isEmpty();
    if (m_useLocal)
        m_local = m_source();
}

bool ClientAllowlist::allows(quint32 address, qint64 nowMs)
{
    if (!m_useLocal)
        return matches(address);
    if (matches(address))
        return true;
    // The constructor's read does not set the time, so the first miss always refreshes; later
    // misses within the interval are refused from the list already held.
    if (m_lastRefreshMs && nowMs - *m_lastRefreshMs < kRefreshIntervalMs)
        return false;
    m_local = m_source();
    m_lastRefreshMs = nowMs;
    return matches(address);
}

bool ClientAllowlist::matches(quint32 address) const
{
    const QList<Ipv4Range>& list = m_useLocal ? m_local : m_configured;
    if (m_useLocal && kLoopback.contains(address))
        return true;
    for (const Ipv4Range& range : list) {
        if (range.contains(address))
            return true;
    }
    return false;
}

QList<Ipv4Range> ClientAllowlist::ranges() const
{
    if (!m_useLocal)
        return m_configured;
    QList<Ipv4Range> result{kLoopback};
    result.append(m_local);
    return result;
}

QList<Ipv4Range> ClientAllowlist::interfaceSubnets()
{
    QList<Ipv4Range> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            int prefix = entry.prefixLength();
            // Qt reports -1 for an unknown prefix length; such an address then admits only itself.
            if (prefix < 0 || prefix > 32)
                prefix = 32;
            const Ipv4Range range{ip.toIPv4Address() & maskFor(prefix), prefix};
            if (!result.contains(range))
                result.append(range);
        }
    }
    return result;
}

}  // namespace bathsrv
