/*
 * Answers discovery datagrams by joining the socket, the client allowlist, the request handler and
 * the service log. start() opens the socket, which then calls back into datagram(): the sender is
 * checked first, an allowed one's bytes go to the handler, its log lines are written and the reply
 * is returned for the socket to send. Sent replies and refusals surface as signals. Nothing here
 * is locked, so the caches rely on calls coming from the one owning thread.
 */
#include "host/discovery/discovery_endpoint.h"

#include "host/discovery/client_allowlist.h"
#include "host/discovery/discovery_rejection_limiter.h"
#include "host/discovery/discovery_endpoint_socket.h"
#include "host/discovery/discovery_request.h"

#include <QElapsedTimer>
#include <QHostAddress>

#include <optional>

namespace bathsrv {
namespace {

// How long a looked-up local address is reused. Resolving the host name for every request can
// wait on the resolver and costs more than answering the request itself; a changed address
// reaches workstations within this time.
constexpr qint64 kAddressReuseMs = 10'000;

QString dotted(quint32 ipv4)
{
    return QHostAddress(ipv4).toString();
}

}  // namespace

class DiscoveryEndpointPrivate final : public DiscoveryDatagramHandler {
public:
    DiscoveryEndpointPrivate(DiscoveryEndpoint& endpoint, ServiceLog& serviceLog, DiscoverySources sources,
                             const HostSettings& host)
        : owner(endpoint),
          log(serviceLog),
          handler(std::move(sources), host.clientCodePage),
          allowlist(host.allowedClients),
          requestedCodePage(host.clientCodePage)
    {
        // nowMs() and the address cache read this clock, and an unstarted QElapsedTimer has no
        // defined elapsed time.
        clock.start();
    }

    QString localAddress();
    void announceSettings();

    std::optional<QByteArray> datagram(QByteArrayView bytes, quint32 senderIpv4, qint64 nowMs) override;
    void sendFailed(const QString& reason) override { log.append(QStringLiteral("conn err:") + reason); }
    void repliesSent(int count) override
    {
        for (int i = 0; i < count; ++i)
            Q_EMIT owner.requestAnswered();
    }
    qint64 nowMs() const override { return clock.elapsed(); }

    DiscoveryEndpoint& owner;  // emits what was answered and refused
    ServiceLog& log;
    DiscoveryRequestHandler handler;
    ClientAllowlist allowlist;
    DiscoveryRejectionLimiter rejections;
    QString requestedCodePage;
    QElapsedTimer clock;
    // Holds a reference to this object as its datagram handler; declared after the request
    // handler, allowlist and clock, so it is destroyed before them.
    std::unique_ptr<DiscoverySocket> socket;
    bool announced = false;
    std::optional<QString> cachedAddress;
    qint64 cachedAtMs = 0;
    quint32 lastSender = 0;
    // Empty until a sender is accepted, which keeps address 0, the initial lastSender, from
    // passing as already converted.
    QString lastSenderText;
};

QString DiscoveryEndpointPrivate::localAddress()
{
    const qint64 now = clock.elapsed();
    if (!cachedAddress || now - cachedAtMs >= kAddressReuseMs) {
        // A failed lookup throws with the cache empty, so the next call tries again instead of
        // reusing an old address. An address stored at 5000 ms serves until 14999 ms.
        cachedAddress.reset();
        cachedAddress = LocalIpAddress();
        cachedAtMs = now;
    }
    return *cachedAddress;
}

void DiscoveryEndpointPrivate::announceSettings()
{
    if (announced)
        return;
    // Set before logging, so a start() repeated after a failed bind does not write the lines
    // twice.
    announced = true;
    if (handler.usedFallback())
        log.append(QStringLiteral("未知的客户端代码页“%1”，改用 %2").arg(requestedCodePage, handler.codePage()));
    const QStringList invalid = allowlist.invalidEntries();
    if (invalid.isEmpty())
        return;
    const QString entries = invalid.join(QStringLiteral(", "));
    // Local mode includes loopback, so an empty list means that entries were configured and none
    // parsed.
    if (allowlist.ranges().isEmpty())
        log.append(QStringLiteral("允许的客户端网段设置无效（%1），不回应任何工作站的请求").arg(entries));
    else
        log.append(QStringLiteral("忽略无效的客户端网段设置：%1").arg(entries));
}

std::optional<QByteArray> DiscoveryEndpointPrivate::datagram(QByteArrayView bytes, quint32 senderIpv4, qint64 nowMs)
{
    try {
        if (!allowlist.allows(senderIpv4, nowMs)) {
            Q_EMIT owner.requestRefused();
            if (rejections.shouldLog(senderIpv4, nowMs))
                log.append(QStringLiteral("拒绝来自 %1 的请求（不在允许的客户端网段内）").arg(dotted(senderIpv4)));
            return std::nullopt;
        }

        // A workstation asks again and again from the same address; its text is made once.
        if (senderIpv4 != lastSender || lastSenderText.isEmpty()) {
            lastSender = senderIpv4;
            lastSenderText = dotted(senderIpv4);
        }
        // The handler keeps nothing of the datagram, so the bytes are lent, not copied.
        DiscoveryOutcome outcome =
            handler.IdUDPServer1UDPRead(QByteArray::fromRawData(bytes.data(), bytes.size()), lastSenderText);
        for (const QString& line : std::as_const(outcome.logLines))
            log.append(line);
        return std::move(outcome.reply);
    } catch (const std::exception& error) {
        // Nothing may leave a socket's slot; the handler itself reports its failures.
        log.append(QStringLiteral("conn err:") + QString::fromLocal8Bit(error.what()));
        return std::nullopt;
    }
}

DiscoveryEndpoint::DiscoveryEndpoint(ServiceLog& log, std::function<bool()> isConnected,
                                     std::function<ConnectionSettings()> connectionSettings, HostSettings host,
                                     QObject* parent)
    : QObject(parent)
{
    DiscoverySources sources;
    sources.isConnected = std::move(isConnected);
    sources.connectionSettings = std::move(connectionSettings);
    // d is still null here; the lambda reads it only when a datagram is handled, after the next
    // line has set it.
    sources.localIpAddress = [this] { return d->localAddress(); };
    d = std::make_unique<DiscoveryEndpointPrivate>(*this, log, std::move(sources), host);
}

DiscoveryEndpoint::~DiscoveryEndpoint() = default;

void DiscoveryEndpoint::start(quint16 port)
{
    if (isActive())
        return;
    // Done before the bind, so that bad settings are logged even when open() throws.
    d->announceSettings();
    // If this throws, socket stays null and start() can be called again.
    d->socket = DiscoverySocket::open(port, *d);
}

bool DiscoveryEndpoint::isActive() const
{
    return d->socket != nullptr;
}

quint16 DiscoveryEndpoint::boundPort() const
{
    return isActive() ? d->socket->localPort() : quint16(0);
}

}  // namespace bathsrv
