// A workstation datagram as it reaches the discovery endpoint: the sender allow-list first,
// then the request handler, with the service connected or not, in any client code page and with
// any login values to hand out.
//
// Input: a flag byte, a code page byte (the last choices read a code page name from the input),
// the allow-list line, the login values, the sender address and a clock reading, then the
// datagram itself.

#include "fuzz_input.h"

#include "host/discovery/client_allowlist.h"
#include "host/discovery/discovery_request.h"
#include "shared/failure.h"

#include <QHostAddress>
#include <QStringList>

#include <array>

using namespace bathsrv;
using bathsrv::fuzz::check;

namespace {

constexpr std::array<const char*, 14> kCodePages = {
    "GBK", "UTF-8", "GB18030", "Big5", "Shift_JIS", "EUC-KR", "ISO-8859-1",
    "windows-1252", "UTF-16LE", "UTF-16BE", "UTF-32", "KOI8-R", "no-such-code-page", "",
};

constexpr qsizetype kMaxDatagram = 8192;  // the endpoint drops anything longer unread

QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    const std::uint8_t flags = in.byte();
    const bool connected = flags & 1;
    const bool addressFails = flags & 2;
    const bool settingsFail = flags & 4;

    const std::uint8_t pageChoice = in.byte();
    QString codePage;
    if (pageChoice < kCodePages.size())
        codePage = QString::fromLatin1(kCodePages[pageChoice]);
    else if (pageChoice < 2 * kCodePages.size())
        codePage = QString::fromLatin1(kCodePages[pageChoice - kCodePages.size()]);
    else
        codePage = text(in.until('\n'));

    QStringList allowed;
    for (const QString& part : text(in.until('\n')).split(QLatin1Char(','), Qt::SkipEmptyParts))
        allowed.append(part);

    ConnectionSettings login;
    login.serverName = text(in.until('\n'));
    login.userName = text(in.until('\n'));
    login.password = text(in.until('\n'));
    login.databaseName = text(in.until('\n'));

    const quint32 sender = in.integral<quint32>();
    const qint64 now = in.integral<quint32>();
    QByteArray datagram = in.rest();
    if (datagram.size() > kMaxDatagram)
        return 0;

    // Two local subnets, as the interfaces of a small shop PC would give.
    ClientAllowlist allowlist(allowed, [] {
        return QList<Ipv4Range>{{0xC0A80100u, 24}, {0x0A000000u, 8}};
    });
    const bool allows = allowlist.allows(sender, now);
    bool inRanges = false;
    for (const Ipv4Range& range : allowlist.ranges())
        inRanges = inRanges || range.contains(sender);
    check(allows == inRanges, "allow-list answer differs from its own ranges");
    if (!allowlist.invalidEntries().isEmpty() && allowlist.ranges().isEmpty())
        check(!allows, "an allow-list of nothing but invalid entries let a sender in");
    if (!allows)
        return 0;

    DiscoverySources sources;
    sources.isConnected = [connected] { return connected; };
    sources.connectionSettings = [settingsFail, &login]() -> ConnectionSettings {
        if (settingsFail)
            throw Failure(QStringLiteral("settings unreadable"));
        return login;
    };
    sources.localIpAddress = [addressFails]() -> QString {
        if (addressFails)
            throw Failure(QStringLiteral("no address"));
        return QStringLiteral("192.168.1.10");
    };
    DiscoveryRequestHandler handler(std::move(sources), codePage);

    const QString senderText = QHostAddress(sender).toString();
    std::optional<DiscoveryOutcome> first;
    // The second round goes through the handler's cached reply; both must agree.
    for (int round = 0; round < 2; ++round) {
        const DiscoveryOutcome outcome = handler.IdUDPServer1UDPRead(datagram, senderText);
        if (!connected) {
            check(outcome.reply && *outcome.reply == "NLOG", "not connected, yet no NLOG reply");
            check(outcome.logLines.isEmpty(), "not connected, yet a log line");
        }
        bool failed = false;
        for (const QString& line : outcome.logLines) {
            if (line.startsWith(QLatin1String("conn err:"))) {
                failed = true;
                if (login.password.size() >= 8)
                    check(!line.mid(9).contains(login.password), "the password shown in a log line");
            }
        }
        if (failed)
            check(!outcome.reply, "a reply after a failure");
        if (connected && outcome.reply) {
            check(outcome.logLines.size() == 1, "a reply without exactly one log line");
            check(outcome.logLines.front().startsWith(senderText + QLatin1Char(' ')), "log line without the sender");
            check(outcome.reply->endsWith('|'), "settings reply not closed by '|'");
            check(outcome.reply->count('|') >= 4, "settings reply with fewer than four fields");
        }
        if (first) {
            check(first->reply == outcome.reply, "the same datagram answered differently");
            check(first->logLines == outcome.logLines, "the same datagram logged differently");
        }
        first = outcome;
    }
    return 0;
}
