/*
 * Runs the two discovery responders that the benchmark compares, one on the service's own endpoint
 * under a Qt event loop and one on bare socket calls. Both take a port chosen by the system,
 * announce it on stdout and only then begin to serve. Stdin is the driver's handle on them: its
 * end of file finishes the process, with a shared lifetime limit as backstop.
 */
#include "responders.h"

#include "host/discovery/discovery_endpoint.h"
#include "platform/local_address.h"
#include "shared/failure.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace bathsrv::bench {
namespace {

constexpr int kLifetimeMs = 15 * 60 * 1000;

void announcePort(unsigned port)
{
    std::printf("%u\n", port);
    // Stdout to a pipe is block buffered, so without the flush the driver would wait for a port
    // number still held here.
    std::fflush(stdout);
}

// Quits the application when the driver closes our stdin, or when the lifetime is over.
void quitWithDriver(QCoreApplication& app)
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Bytes from the driver are discarded; only end of file or a read error quits. A
        // descriptor at end of file stays readable, so the notifier is disabled to keep it from
        // firing again before the loop ends.
        if (n <= 0) {
            notifier->setEnabled(false);
            app.quit();
        }
    });
    QTimer::singleShot(kLifetimeMs, &app, &QCoreApplication::quit);
}

}  // namespace

std::string settingsReply(const std::string& localAddress)
{
    return localAddress + "|" + kUser + "|" + kPassword + "|" + kDatabase + "|";
}

int runEndpointResponder(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ServiceLog log;
    ConnectionSettings settings;
    settings.serverName = QStringLiteral(".");
    settings.userName = QString::fromLatin1(kUser);
    settings.password = QString::fromLatin1(kPassword);
    settings.databaseName = QString::fromLatin1(kDatabase);
    DiscoveryEndpoint endpoint(log, [] { return true; }, [settings] { return settings; }, HostSettings{});
    try {
        // Port 0 leaves the choice to the system, which is why the number announced below is read
        // back from the endpoint.
        endpoint.start(0);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    announcePort(endpoint.boundPort());
    quitWithDriver(app);
    return app.exec();
}

int runCResponder()
{
    std::string address;
    std::string error;
    if (!platform::localIpv4Address(address, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Built once before the loop, so each datagram costs only a receive and a send.
    const std::string reply = settingsReply(address);

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof local;
    // The port in the zeroed address is 0, so bind picks a free one; getsockname then overwrites
    // the address with the port to announce.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        std::perror("bind");
        return 1;
    }
    announcePort(ntohs(local.sin_port));

    // Blocking reads, woken once a second to see whether the driver is still there.
    timeval wake{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLifetimeMs);
    // One byte above the 8192 limit, so that an oversized datagram can be told from one that just
    // fits: 9000 bytes are cut to 8193 and get no reply, 8192 get one.
    char buffer[8193];
    while (true) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (n >= 0) {
            if (n <= 8192)
                ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
            continue;
        }
        // A timeout or an interrupting signal leads on to the deadline and stdin checks; other
        // errors end the loop.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() > deadline)
            break;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // The zero timeout makes this a mere look at stdin, so the read below cannot block while
        // the driver is silent.
        if (::poll(&input, 1, 0) > 0) {
            char sink[256];
            if (::read(STDIN_FILENO, sink, sizeof sink) <= 0)
                break;
        }
    }
    ::close(fd);
    return 0;
}

}  // namespace bathsrv::bench
