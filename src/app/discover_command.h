#pragma once

#include "shared/app_directory.h"

#include <QString>

#include <optional>

namespace bathsrv {

// What `bathsrv discover` was asked.
struct DiscoverOptions {
    QString host;                 // empty: the broadcast addresses of the local subnets
    QString clientName;           // empty: this machine's host name
    std::optional<quint16> port;  // none: udpport of system.ini (default 15800)
    bool showPassword = false;
};

// Asks for the service the way a front-desk workstation does: "<name>|connect" in the
// workstations' code page (clientcodepage of system.ini in `appDir`, GBK without one) to the
// discovery port, then prints every answer that comes within 2 seconds (the password as ***
// unless asked), or that none came and why that may be. Returns 0 when a service answered with
// the database settings, 1 when none did (silence, or only "NLOG"), 2 for a name that cannot be
// sent.
int runDiscover(const AppDirectory& appDir, const DiscoverOptions& options);

}  // namespace bathsrv
