#include "host/discovery/discovery_endpoint_socket.h"

#include "shared/failure.h"

#include <QSocketNotifier>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace bathsrv {
namespace {

// Takes up to kDatagramsPerRound datagrams with one recvmmsg and sends their replies with one
// sendmmsg: under load the system calls, not the answers, are what a datagram costs.
class BatchDiscoverySocket final : public DiscoverySocket {
public:
    BatchDiscoverySocket(int fd, quint16 port, DiscoveryDatagramHandler& handler)
        : m_fd(fd),
          m_port(port),
          m_handler(handler),
          m_notifier(fd, QSocketNotifier::Read),
          // Not zeroed: only the pages that datagrams land in ever become resident.
          m_buffers(new char[std::size_t(kDatagramsPerRound) * kMaxDatagram])
    {
        for (int i = 0; i < kDatagramsPerRound; ++i) {
            m_receiveVectors[i] = {m_buffers.get() + std::size_t(i) * kMaxDatagram, std::size_t(kMaxDatagram)};
            m_sendVectors[i] = {nullptr, 0};
        }
        connect(&m_notifier, &QSocketNotifier::activated, this, &BatchDiscoverySocket::readPending);
    }

    ~BatchDiscoverySocket() override
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

    quint16 localPort() const override { return m_port; }

private:
    void readPending();
    void sendReplies(int count);

    int m_fd;
    quint16 m_port;
    DiscoveryDatagramHandler& m_handler;
    QSocketNotifier m_notifier;
    std::unique_ptr<char[]> m_buffers;
    std::array<iovec, kDatagramsPerRound> m_receiveVectors{};
    std::array<sockaddr_in, kDatagramsPerRound> m_senders{};
    std::array<mmsghdr, kDatagramsPerRound> m_received{};
    std::array<QByteArray, kDatagramsPerRound> m_replies;
    std::array<iovec, kDatagramsPerRound> m_sendVectors{};
    std::array<mmsghdr, kDatagramsPerRound> m_sent{};
};

void BatchDiscoverySocket::readPending()
{
    for (int i = 0; i < kDatagramsPerRound; ++i) {
        msghdr& header = m_received[i].msg_hdr;
        header = {};
        header.msg_name = &m_senders[i];
        header.msg_namelen = sizeof(sockaddr_in);
        header.msg_iov = &m_receiveVectors[i];
        header.msg_iovlen = 1;
    }
    const int count = ::recvmmsg(m_fd, m_received.data(), kDatagramsPerRound, MSG_DONTWAIT, nullptr);
    if (count <= 0)
        return;  // nothing after all (or an error the next read reports again); the notifier stays on

    const qint64 now = m_handler.nowMs();
    int replies = 0;
    for (int i = 0; i < count; ++i) {
        const msghdr& header = m_received[i].msg_hdr;
        if (header.msg_flags & MSG_TRUNC)
            continue;  // longer than the receive buffer
        const sockaddr_in& sender = m_senders[i];
        if (header.msg_namelen < sizeof(sockaddr_in) || sender.sin_family != AF_INET)
            continue;
        std::optional<QByteArray> reply = m_handler.datagram(
            QByteArrayView(m_buffers.get() + std::size_t(i) * kMaxDatagram, qsizetype(m_received[i].msg_len)),
            ntohl(sender.sin_addr.s_addr), now);
        if (!reply)
            continue;
        // Implicitly shared: the same reply for every request costs no copy.
        m_replies[replies] = std::move(*reply);
        m_sendVectors[replies] = {const_cast<char*>(m_replies[replies].constData()), std::size_t(m_replies[replies].size())};
        msghdr& out = m_sent[replies].msg_hdr;
        out = {};
        out.msg_name = &m_senders[i];
        out.msg_namelen = sizeof(sockaddr_in);
        out.msg_iov = &m_sendVectors[replies];
        out.msg_iovlen = 1;
        ++replies;
    }
    sendReplies(replies);
}

void BatchDiscoverySocket::sendReplies(int count)
{
    int done = 0;
    int delivered = 0;
    while (done < count) {
        const int sent = ::sendmmsg(m_fd, m_sent.data() + done, unsigned(count - done), 0);
        if (sent > 0) {
            done += sent;
            delivered += sent;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            // This reply is lost; the ones after it are still sent.
            m_handler.sendFailed(QString::fromLocal8Bit(std::strerror(errno)));
            ++done;
        }
    }
    for (int i = 0; i < count; ++i)
        m_replies[i] = QByteArray();
    if (delivered > 0)
        m_handler.repliesSent(delivered);
}

}  // namespace

std::unique_ptr<DiscoverySocket> openBatchDiscoverySocket(quint16 port, DiscoveryDatagramHandler& handler)
{
    std::unique_ptr<QUdpSocket> bound = bindDiscoveryPort(port);
    // The descriptor is taken over from QUdpSocket, which would otherwise keep reading it itself.
    const int fd = ::fcntl(int(bound->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw Failure(QString::fromLocal8Bit(std::strerror(errno)));
    const quint16 localPort = bound->localPort();
    bound.reset();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        throw Failure(reason);
    }
    return std::make_unique<BatchDiscoverySocket>(fd, localPort, handler);
}

}  // namespace bathsrv
