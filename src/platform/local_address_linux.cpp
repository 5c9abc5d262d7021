/*
 * Finds the IPv4 address that this machine's own host name resolves to and returns it as dotted
 * text. The interface list is read only when that address is loopback, and chooseReachableIpv4
 * then picks the result from both. If the name cannot be read or resolved, the function returns
 * false with a message in error and leaves dotted unchanged.
 */
#include "platform/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bathsrv::platform {
namespace {

std::vector<InterfaceIpv4> interfaceAddresses()
{
    std::vector<InterfaceIpv4> result;
    ifaddrs* list = nullptr;
    // Failure shows only as an empty list, so localIpv4Address still goes on and returns true.
    if (getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        sockaddr_in address;
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        InterfaceIpv4 item;
        item.address = ntohl(address.sin_addr.s_addr);
        item.up = (entry->ifa_flags & IFF_UP) != 0;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        result.push_back(item);
    }
    freeifaddrs(list);
    return result;
}

}  // namespace

bool localIpv4Address(std::string& dotted, std::string& error)
{
    // The zero fill and the byte held back from gethostname keep the name terminated.
    char name[128] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        error = std::string("gethostname: ") + std::strerror(errno);
        return false;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &found);
    if (rc != 0 || !found) {
        error = std::string("Could not resolve host name ") + name + ": " + gai_strerror(rc);
        if (found)
            freeaddrinfo(found);
        return false;
    }
    sockaddr_in first;
    std::memcpy(&first, found->ai_addr, sizeof first);
    freeaddrinfo(found);

    std::uint32_t address = ntohl(first.sin_addr.s_addr);
    if (isLoopbackIpv4(address))
        address = chooseReachableIpv4(address, interfaceAddresses());
    dotted = dottedIpv4(address);
    return true;
}

}  // namespace bathsrv::platform
