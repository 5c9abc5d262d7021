#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QUdpSocket;

namespace bathsrv {

// What the discovery endpoint does with the datagrams its socket receives.
class DiscoveryDatagramHandler {
public:
    virtual ~DiscoveryDatagramHandler() = default;
    // One datagram of at most kMaxDatagram bytes from an IPv4 sender (address in host byte order);
    // the bytes are lent for the call only. Returns the reply for the sender, if any. Never raises.
    // `nowMs` is the endpoint's clock, read once per batch of datagrams.
    virtual std::optional<QByteArray> datagram(QByteArrayView bytes, quint32 senderIpv4, qint64 nowMs) = 0;
    // A reply could not be sent, for the given reason.
    virtual void sendFailed(const QString& reason) = 0;
    // `count` replies went out.
    virtual void repliesSent(int count) = 0;
    // The endpoint's clock, in milliseconds.
    virtual qint64 nowMs() const = 0;
};

// The endpoint's UDP socket: bound to every IPv4 address of this PC on one port, handing each
// received datagram to the handler on the thread that owns it and sending back the replies
// from the bound port.
class DiscoverySocket : public QObject {
    Q_OBJECT
public:
    // The receive buffer: longer datagrams are dropped unanswered.
    static constexpr qsizetype kMaxDatagram = 8192;
    // Datagrams handled before control goes back to the event loop; the rest are read at its
    // next turn, so a flood of requests cannot hold up the service cycle's timers.
    static constexpr int kDatagramsPerRound = 64;

    using QObject::QObject;
    virtual quint16 localPort() const = 0;

    // Binds `port` (0: a free one) without sharing it. Raises Failure("Could not bind socket.
    // Address and port are already in use.") when the port is taken, the system's text for other
    // failures. On Linux the datagrams are taken and answered in batches (recvmmsg, sendmmsg);
    // elsewhere one by one through QUdpSocket.
    static std::unique_ptr<DiscoverySocket> open(quint16 port, DiscoveryDatagramHandler& handler);
    // The one-by-one variant on every system.
    static std::unique_ptr<DiscoverySocket> openPortable(quint16 port, DiscoveryDatagramHandler& handler);
};

// Binds the endpoint's port through QUdpSocket, whose refusals both variants report (see open()).
std::unique_ptr<QUdpSocket> bindDiscoveryPort(quint16 port);

#ifdef Q_OS_LINUX
// The batch variant (discovery_endpoint_socket_linux.cpp).
std::unique_ptr<DiscoverySocket> openBatchDiscoverySocket(quint16 port, DiscoveryDatagramHandler& handler);
#endif

}  // namespace bathsrv
