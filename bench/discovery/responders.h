#pragma once

#include <string>

namespace bathsrv::bench {

// The connection settings both responders hand out.
inline constexpr const char* kUser = "sa";
inline constexpr const char* kPassword = "bench-secret";
inline constexpr const char* kDatabase = "zy_sos";

// The reply to "<name>|connect" for `localAddress`.
std::string settingsReply(const std::string& localAddress);

// Child-process modes. Each binds all IPv4 addresses on a free port, prints the port on one line
// of stdout and serves until its stdin reaches end of file (the driver closes it), or at the
// latest after a quarter of an hour, so nothing lingers when the driver dies. Return exit codes.

// A DiscoveryEndpoint in a QCoreApplication, connected state.
int runEndpointResponder(int argc, char** argv);
// recvfrom/sendto in a loop with the same reply: the floor.
int runCResponder();

}  // namespace bathsrv::bench
