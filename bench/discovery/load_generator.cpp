/*
 * Measures a UDP responder on loopback through a connected, non-blocking socket. runLoad()
 * alternates between filling a window of unanswered requests and polling for replies, which it
 * compares byte for byte with the expected one; a final drain collects stragglers. askOnce() is
 * the single-shot form, without a retry. Socket failures are not reported separately: the result
 * just stays empty or partial.
 */
#include "load_generator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace bathsrv::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kQuietMs = 100;
constexpr int kDrainMs = 300;

class Socket {
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

LoadResult runLoad(std::uint16_t port, int inFlight, std::chrono::milliseconds duration, std::uint64_t maxRequests,
                   const std::string& request, const std::string& expectedReply)
{
    LoadResult result;
    Socket socket;
    if (socket.fd() < 0)
        return result;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connected: only the responder's replies arrive here, and send() needs no address.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        return result;

    std::vector<char> buffer(65536);
    std::int64_t outstanding = 0;
    const auto start = Clock::now();
    const auto end = start + duration;

    // Empties the receive queue until recv() fails, normally because nothing is left to read. Each
    // datagram frees one slot, whether it matched or not.
    const auto readReplies = [&] {
        int got = 0;
        while (true) {
            const ssize_t n = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
            if (n < 0)
                break;
            if (std::size_t(n) == expectedReply.size() && std::memcmp(buffer.data(), expectedReply.data(), std::size_t(n)) == 0)
                ++result.answered;
            else
                ++result.wrong;
            ++got;
        }
        // Clamped because replies can arrive after their slots were given up: with 16 outstanding
        // and 20 received, 4 of them late, the count becomes 0 and not -4.
        outstanding = outstanding > got ? outstanding - got : 0;
        return got;
    };

    while (Clock::now() < end && result.sent < maxRequests) {
        while (outstanding < inFlight && result.sent < maxRequests) {
            // A failed send, such as on a full buffer, ends the refill; the request is not counted
            // and the window is topped up after the poll.
            if (::send(socket.fd(), request.data(), request.size(), 0) != ssize_t(request.size()))
                break;
            ++result.sent;
            ++outstanding;
        }
        pollfd p{socket.fd(), POLLIN, 0};
        // The timeout starts anew with each poll, so the window is written off only after 100 ms
        // in which nothing arrived.
        const int ready = ::poll(&p, 1, kQuietMs);
        if (ready > 0) {
            readReplies();
        } else if (ready == 0) {
            outstanding = 0;  // those are lost; refill the window
        } else if (errno != EINTR) {
            break;
        }
    }
    // Taken before the drain, so the fixed 300 ms does not lower the rate, although replies
    // drained below still count as answered.
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const auto drainEnd = Clock::now() + std::chrono::milliseconds(kDrainMs);
    while (Clock::now() < drainEnd) {
        pollfd p{socket.fd(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            readReplies();
    }
    return result;
}

std::string askOnce(std::uint16_t port, const std::string& request, std::chrono::milliseconds wait)
{
    Socket socket;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket.fd() < 0 || ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0
        || ::send(socket.fd(), request.data(), request.size(), 0) != ssize_t(request.size()))
        return {};
    pollfd p{socket.fd(), POLLIN, 0};
    if (::poll(&p, 1, int(wait.count())) <= 0)
        return {};
    std::vector<char> buffer(65536);
    const ssize_t n = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    // A zero-length reply or a receive error gives an empty string, just as a timeout does.
    return n > 0 ? std::string(buffer.data(), std::size_t(n)) : std::string();
}

}  // namespace bathsrv::bench
