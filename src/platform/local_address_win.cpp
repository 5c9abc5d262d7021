/*
 * Finds the IPv4 address that this PC's own host name resolves to, using Winsock, and returns it
 * as dotted text. A session object brackets the socket calls, and the adapter list is fetched only
 * when the resolved address is loopback, for chooseReachableIpv4 to pick from. Failures before
 * that point return false with a message in error and leave dotted unchanged.
 */
#include "platform/local_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstring>

// Linked with ws2_32 and iphlpapi.

namespace bathsrv::platform {
namespace {

// Releases the sockets library on every path out of localIpv4Address.
class WinsockSession {
public:
    // Remembers whether startup succeeded, because WSACleanup may only be paired with a successful
    // WSAStartup.
    WinsockSession() { m_started = WSAStartup(MAKEWORD(1, 1), &m_data) == 0; }
    ~WinsockSession()
    {
        if (m_started)
            WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool started() const { return m_started; }

private:
    WSADATA m_data{};
    bool m_started = false;
};

// Call it straight after the failing function, since a later Winsock call can replace the thread's
// error code.
std::string winsockError(const char* what)
{
    return std::string(what) + " failed, Winsock error " + std::to_string(WSAGetLastError());
}

std::vector<InterfaceIpv4> interfaceAddresses()
{
    std::vector<InterfaceIpv4> result;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // Starting rc at the overflow code lets the first pass run. When 16384 bytes are too few, the
    // call stores the needed size in size and the next pass grows the buffer to it; three tries
    // allow for adapters added in between.
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc != NO_ERROR)
        return result;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
        // Status and type belong to the adapter, so every address on it gets the same two flags.
        const bool up = adapter->OperStatus == IfOperStatusUp;
        const bool loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const SOCKADDR* raw = unicast->Address.lpSockaddr;
            if (!raw || raw->sa_family != AF_INET)
                continue;
            sockaddr_in address;
            std::memcpy(&address, raw, sizeof address);
            InterfaceIpv4 item;
            item.address = ntohl(address.sin_addr.s_addr);
            item.up = up;
            item.loopback = loopback;
            result.push_back(item);
        }
    }
    return result;
}

}  // namespace

bool localIpv4Address(std::string& dotted, std::string& error)
{
    WinsockSession session;
    if (!session.started()) {
        error = "WSAStartup failed";
        return false;
    }
    char name[128] = {};
    if (gethostname(name, int(sizeof name) - 1) != 0) {
        error = winsockError("gethostname");
        return false;
    }
    const hostent* host = gethostbyname(name);
    // The length check makes the four-byte copy into in_addr below exact. Winsock owns the
    // hostent, so it is copied from and never freed here.
    if (!host || host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0]) {
        error = winsockError("gethostbyname");
        return false;
    }
    in_addr first;
    std::memcpy(&first, host->h_addr_list[0], sizeof first);

    std::uint32_t address = ntohl(first.s_addr);
    if (isLoopbackIpv4(address))
        address = chooseReachableIpv4(address, interfaceAddresses());
    dotted = dottedIpv4(address);
    return true;
}

}  // namespace bathsrv::platform
