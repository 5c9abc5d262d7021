// This PC's address through Winsock.

// Winsock before anything that brings in windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include "check.h"
#include "platform/local_address.h"

#include <string>
#include <vector>

namespace bathsrv::wintest {

namespace {

// The IPv4 addresses of the machine's adapters, dotted, and whether one of them is up and not a
// loopback one; read independently of the code under test.
struct Adapters {
    std::vector<std::string> dotted;
    bool reachableOne = false;
};

Adapters adapters()
{
    Adapters result;
    ULONG size = 64 * 1024;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (GetAdaptersAddresses(AF_INET, 0, nullptr, list, &size) != NO_ERROR)
        return result;
    for (auto* adapter = list; adapter; adapter = adapter->Next) {
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
            if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
                continue;
            result.dotted.push_back(text);
            if (adapter->OperStatus == IfOperStatusUp && adapter->IfType != IF_TYPE_SOFTWARE_LOOPBACK
                && std::string(text).rfind("127.", 0) != 0)
                result.reachableOne = true;
        }
    }
    return result;
}

// The first address the host name resolves to, dotted; empty when it does not resolve.
std::string resolvedHostAddress()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return text;
}

bool isDottedQuad(const std::string& text)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    char back[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &parsed, back, sizeof back) && text == back;
}

}  // namespace

int runLocalAddressTests()
{
    WSADATA data{};
    WCHECK_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);

    note("this PC's IPv4 address");
    std::string dotted = "untouched";
    std::string error;
    WCHECK(platform::localIpv4Address(dotted, error));
    WCHECK_EQ(error, std::string());
    note("address: " + dotted + ", host name resolves to: " + resolvedHostAddress());
    WCHECK(isDottedQuad(dotted));

    // The address is the resolved one, or, when that is a loopback one, one of an adapter; in
    // either case in the right byte order.
    const Adapters list = adapters();
    const std::string resolved = resolvedHostAddress();
    bool known = dotted == resolved;
    for (const std::string& a : list.dotted)
        known = known || dotted == a;
    WCHECK(known);
    if (list.reachableOne)
        WCHECK(dotted.rfind("127.", 0) != 0);

    WSACleanup();

    note("the sockets library is released on the way out");
    // With no session of ours left, one left open by the call would keep sockets usable.
    WCHECK(platform::localIpv4Address(dotted, error));
    const SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    WCHECK(probe == INVALID_SOCKET && WSAGetLastError() == WSANOTINITIALISED);
    if (probe != INVALID_SOCKET)
        closesocket(probe);
    return exitCode();
}

}  // namespace bathsrv::wintest
