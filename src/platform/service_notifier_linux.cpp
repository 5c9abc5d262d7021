// systemd's notification protocol, spoken directly: one datagram of "KEY=value" lines to the
// AF_UNIX socket named by NOTIFY_SOCKET (a path, or "@" for the abstract namespace). libsystemd
// would do the same, and would bring itself and its compression and crypto libraries into the
// resident set of a service that only ever needs these few lines.
#include "platform/service_notifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace bathsrv::platform {

namespace {

// The address NOTIFY_SOCKET names, and its length; false when the value is none we can use.
bool notifyAddress(const char* name, sockaddr_un& address, socklen_t& length)
{
    const std::size_t size = std::strlen(name);
    if (size < 2 || size >= sizeof address.sun_path || (name[0] != '/' && name[0] != '@'))
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name, size);
    if (name[0] == '@')
        address.sun_path[0] = '\0';
    // An abstract name is exactly its bytes; a path ends at its terminating zero.
    length = socklen_t(offsetof(sockaddr_un, sun_path) + size + (name[0] == '@' ? 0 : 1));
    return true;
}

bool parseUnsigned(const char* text, std::uint64_t& value)
{
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    return error == std::errc() && rest == end && rest != text;
}

}  // namespace

bool notifyServiceManager(const std::string& assignments)
{
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (!name || !*name)
        return true;
    sockaddr_un address;
    socklen_t length = 0;
    if (!notifyAddress(name, address, length))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t sent = -1;
    do {
        sent = ::sendto(fd, assignments.data(), assignments.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), length);
    } while (sent < 0 && errno == EINTR);
    ::close(fd);
    return sent == ssize_t(assignments.size());
}

std::uint64_t watchdogIntervalUsec()
{
    const char* usec = std::getenv("WATCHDOG_USEC");
    std::uint64_t interval = 0;
    if (!usec || !parseUnsigned(usec, interval) || interval == 0)
        return 0;
    if (const char* pid = std::getenv("WATCHDOG_PID"); pid && *pid) {
        std::uint64_t owner = 0;
        if (!parseUnsigned(pid, owner) || owner != std::uint64_t(::getpid()))
            return 0;
    }
    return interval;
}

}  // namespace bathsrv::platform
