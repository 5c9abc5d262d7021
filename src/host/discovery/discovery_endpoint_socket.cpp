#include "host/discovery/discovery_endpoint_socket.h"

#include "shared/failure.h"

#include <QHostAddress>
#include <QUdpSocket>

namespace bathsrv {

namespace {

const QString kAddressInUse = QStringLiteral("Could not bind socket. Address and port are already in use.");

class PortableDiscoverySocket final : public DiscoverySocket {
public:
    PortableDiscoverySocket(std::unique_ptr<QUdpSocket> socket, DiscoveryDatagramHandler& handler)
        : m_socket(std::move(socket)), m_handler(handler)
    {
        connect(m_socket.get(), &QUdpSocket::readyRead, this, &PortableDiscoverySocket::readPending);
    }

    quint16 localPort() const override { return m_socket->localPort(); }

private:
    void readPending()
    {
        // Read until the socket has nothing more (a failed read) rather than asking first: asking
        // costs a system call per datagram.
        QHostAddress sender;
        const qint64 now = m_handler.nowMs();
        for (int i = 0; i < kDatagramsPerRound; ++i) {
            quint16 senderPort = 0;
            const qint64 size = m_socket->readDatagram(m_buffer.data(), m_buffer.size(), &sender, &senderPort);
            if (size < 0)
                break;
            if (size > kMaxDatagram)
                continue;
            bool isIpv4 = false;
            const quint32 v4 = sender.toIPv4Address(&isIpv4);
            if (!isIpv4)
                continue;  // cannot come through a socket bound to IPv4 only
            const std::optional<QByteArray> reply = m_handler.datagram(QByteArrayView(m_buffer.constData(), size), v4, now);
            if (!reply)
                continue;
            if (m_socket->writeDatagram(*reply, sender, senderPort) != reply->size())
                m_handler.sendFailed(m_socket->errorString());
            else
                m_handler.repliesSent(1);
        }
    }

    std::unique_ptr<QUdpSocket> m_socket;
    DiscoveryDatagramHandler& m_handler;
    QByteArray m_buffer = QByteArray(kMaxDatagram + 1, Qt::Uninitialized);
};

}  // namespace

std::unique_ptr<QUdpSocket> bindDiscoveryPort(quint16 port)
{
    auto socket = std::make_unique<QUdpSocket>();
    // Not shared: a second program must not be able to bind the port beside us (and on Windows
    // take the requests away).
    if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), port, QAbstractSocket::DontShareAddress)) {
        if (socket->error() == QAbstractSocket::AddressInUseError)
            throw Failure(kAddressInUse);
        throw Failure(socket->errorString());
    }
    return socket;
}

std::unique_ptr<DiscoverySocket> DiscoverySocket::openPortable(quint16 port, DiscoveryDatagramHandler& handler)
{
    return std::make_unique<PortableDiscoverySocket>(bindDiscoveryPort(port), handler);
}

std::unique_ptr<DiscoverySocket> DiscoverySocket::open(quint16 port, DiscoveryDatagramHandler& handler)
{
#ifdef Q_OS_LINUX
    return openBatchDiscoverySocket(port, handler);
#else
    return openPortable(port, handler);
#endif
}

}  // namespace bathsrv
