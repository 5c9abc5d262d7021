#pragma once

// This PC's IPv4 address as workstations on the network see it. No Qt types here: the Windows
// implementation is plain Winsock.

#include <cstdint>
#include <string>
#include <vector>

namespace bathsrv::platform {

// Resolves this host's name to its first IPv4 address. When that address is a loopback one
// (Linux systems commonly map the host name to 127.0.0.1 or 127.0.1.1), the first IPv4 address of
// an up, non-loopback interface is taken instead, and the loopback address only when the machine
// has no other. True with `dotted` set to the address ("192.168.1.20"); false with `error` set
// (UTF-8) when the host name or its address cannot be obtained, `dotted` untouched.
bool localIpv4Address(std::string& dotted, std::string& error);

// One IPv4 address of one of the machine's interfaces; addresses in host byte order.
struct InterfaceIpv4 {
    std::uint32_t address = 0;
    bool up = false;
    bool loopback = false;
};

// The address choice of localIpv4Address, kept apart from the system calls: `resolved` unless it
// lies in 127.0.0.0/8, else the first address of `interfaces` that is up, not marked loopback and
// not in 127.0.0.0/8, else `resolved`.
std::uint32_t chooseReachableIpv4(std::uint32_t resolved, const std::vector<InterfaceIpv4>& interfaces);

// 127.0.0.0/8.
bool isLoopbackIpv4(std::uint32_t address);

// Dotted-decimal text of an address in host byte order.
std::string dottedIpv4(std::uint32_t address);

}  // namespace bathsrv::platform
