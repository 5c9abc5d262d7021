#include "host/discovery_endpoint.h"

#include "host/client_allowlist.h"
#include "host/discovery_rejection_limiter.h"
#include "host/discovery_request.h"
#include "shared/failure.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>

#include <optional>

namespace bathsrv {
namespace {

// The receive buffer of the endpoint: longer datagrams are dropped unanswered.
constexpr qint64 kMaxDatagram = 8192;
// Datagrams handled per readyRead before control goes back to the event loop; the rest raise
// readyRead again, so a flood of requests cannot hold up the service cycle's timers.
constexpr int kDatagramsPerRound = 64;
// How long a looked-up local address is reused. Resolving the host name for every request can
// wait on the resolver and costs more than answering the request itself; a changed address
// reaches workstations within this time.
constexpr qint64 kAddressReuseMs = 10'000;

const QString kAddressInUse = QStringLiteral("Could not bind socket. Address and port are already in use.");

QString dotted(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(v4).toString() : address.toString();
}

}  // namespace

class DiscoveryEndpointPrivate {
public:
    DiscoveryEndpointPrivate(DiscoveryEndpoint& endpoint, ServiceLog& serviceLog, DiscoverySources sources,
                             const HostSettings& host)
        : owner(endpoint),
          log(serviceLog),
          handler(std::move(sources), host.clientCodePage),
          allowlist(host.allowedClients),
          requestedCodePage(host.clientCodePage)
    {
        clock.start();
    }

    QString localAddress();
    void announceSettings();
    void readPending();
    void handle(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort);

    DiscoveryEndpoint& owner;  // emits what was answered and refused
    ServiceLog& log;
    DiscoveryRequestHandler handler;
    ClientAllowlist allowlist;
    DiscoveryRejectionLimiter rejections;
    QString requestedCodePage;
    QElapsedTimer clock;
    std::unique_ptr<QUdpSocket> socket;
    QByteArray buffer = QByteArray(kMaxDatagram + 1, Qt::Uninitialized);
    bool announced = false;
    std::optional<QString> cachedAddress;
    qint64 cachedAtMs = 0;
    quint32 lastSender = 0;
    QString lastSenderText;
};

QString DiscoveryEndpointPrivate::localAddress()
{
    const qint64 now = clock.elapsed();
    if (!cachedAddress || now - cachedAtMs >= kAddressReuseMs) {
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
    announced = true;
    if (handler.usedFallback())
        log.append(QStringLiteral("未知的客户端代码页“%1”，改用 %2").arg(requestedCodePage, handler.codePage()));
    const QStringList invalid = allowlist.invalidEntries();
    if (invalid.isEmpty())
        return;
    const QString entries = invalid.join(QStringLiteral(", "));
    if (allowlist.ranges().isEmpty())
        log.append(QStringLiteral("允许的客户端网段设置无效（%1），不回应任何工作站的请求").arg(entries));
    else
        log.append(QStringLiteral("忽略无效的客户端网段设置：%1").arg(entries));
}

void DiscoveryEndpointPrivate::readPending()
{
    // Read until the socket has nothing more (a failed read) rather than asking first: asking
    // costs a system call per datagram.
    QHostAddress sender;
    for (int i = 0; i < kDatagramsPerRound && socket; ++i) {
        quint16 senderPort = 0;
        const qint64 size = socket->readDatagram(buffer.data(), buffer.size(), &sender, &senderPort);
        if (size < 0)
            break;
        if (size > kMaxDatagram)
            continue;
        try {
            // The handler keeps nothing of the datagram, so the buffer is lent, not copied.
            handle(QByteArray::fromRawData(buffer.constData(), size), sender, senderPort);
        } catch (const std::exception& error) {
            // Nothing may leave a slot; the handler itself reports its failures.
            log.append(QStringLiteral("conn err:") + QString::fromLocal8Bit(error.what()));
        }
    }
}

void DiscoveryEndpointPrivate::handle(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort)
{
    bool isIpv4 = false;
    const quint32 v4 = sender.toIPv4Address(&isIpv4);
    if (!isIpv4)
        return;  // cannot come through a socket bound to IPv4 only
    const qint64 now = clock.elapsed();
    if (!allowlist.allows(v4, now)) {
        Q_EMIT owner.requestRefused();
        if (rejections.shouldLog(v4, now))
            log.append(QStringLiteral("拒绝来自 %1 的请求（不在允许的客户端网段内）").arg(dotted(sender)));
        return;
    }

    // A workstation asks again and again from the same address; its text is made once.
    if (v4 != lastSender || lastSenderText.isEmpty()) {
        lastSender = v4;
        lastSenderText = dotted(sender);
    }
    const DiscoveryOutcome outcome = handler.IdUDPServer1UDPRead(datagram, lastSenderText);
    for (const QString& line : outcome.logLines)
        log.append(line);
    if (!outcome.reply)
        return;
    if (socket->writeDatagram(*outcome.reply, sender, senderPort) != outcome.reply->size())
        log.append(QStringLiteral("conn err:") + socket->errorString());
    else
        Q_EMIT owner.requestAnswered();
}

DiscoveryEndpoint::DiscoveryEndpoint(ServiceLog& log, std::function<bool()> isConnected,
                                     std::function<ConnectionSettings()> connectionSettings, HostSettings host,
                                     QObject* parent)
    : QObject(parent)
{
    DiscoverySources sources;
    sources.isConnected = std::move(isConnected);
    sources.connectionSettings = std::move(connectionSettings);
    sources.localIpAddress = [this] { return d->localAddress(); };
    d = std::make_unique<DiscoveryEndpointPrivate>(*this, log, std::move(sources), host);
}

DiscoveryEndpoint::~DiscoveryEndpoint() = default;

void DiscoveryEndpoint::start(quint16 port)
{
    if (isActive())
        return;
    d->announceSettings();

    auto socket = std::make_unique<QUdpSocket>();
    // Not shared: a second program must not be able to bind the port beside us (and on Windows
    // take the requests away).
    if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), port, QAbstractSocket::DontShareAddress)) {
        if (socket->error() == QAbstractSocket::AddressInUseError)
            throw Failure(kAddressInUse);
        throw Failure(socket->errorString());
    }
    connect(socket.get(), &QUdpSocket::readyRead, this, [this] { d->readPending(); });
    d->socket = std::move(socket);
}

bool DiscoveryEndpoint::isActive() const
{
    return d->socket && d->socket->state() == QAbstractSocket::BoundState;
}

quint16 DiscoveryEndpoint::boundPort() const
{
    return isActive() ? d->socket->localPort() : quint16(0);
}

}  // namespace bathsrv
