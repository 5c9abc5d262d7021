/*
 * Picks the IPv4 address to show for this machine and turns it into text, working on passed values
 * without system calls.
 */
#include "platform/local_address.h"

namespace bathsrv::platform {

bool isLoopbackIpv4(std::uint32_t address)
{
    return (address >> 24) == 127;
}

std::uint32_t chooseReachableIpv4(std::uint32_t resolved, const std::vector<InterfaceIpv4>& interfaces)
{
    if (!isLoopbackIpv4(resolved))
        return resolved;
    for (const InterfaceIpv4& entry : interfaces) {
        // Address 0 names no host, so it is skipped.
        if (entry.up && !entry.loopback && !isLoopbackIpv4(entry.address) && entry.address != 0)
            return entry.address;
    }
    return resolved;
}

std::string dottedIpv4(std::uint32_t address)
{
    std::string text;
    // Highest byte first: 0xC0A80114 becomes 192.168.1.20.
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty())
            text += '.';
        text += std::to_string((address >> shift) & 0xFFu);
    }
    return text;
}

}  // namespace bathsrv::platform
