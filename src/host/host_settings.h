#pragma once

#include <QString>
#include <QStringList>

namespace bathsrv {

// Installation settings of the service host, from section SETTING of system.ini, beside the
// connection settings. Missing or unreadable keys take the defaults below.
struct HostSettings {
    // udpport: the workstation discovery port.
    quint16 udpPort = 15800;
    // clientcodepage: code page of the workstations' datagrams.
    QString clientCodePage = QStringLiteral("GBK");
    // allowedclients: comma-separated IPv4 CIDR ranges (a bare address is /32) allowed to ask
    // for the database login. Empty: loopback and the subnets of this machine's interfaces.
    QStringList allowedClients;
    // productline: 0 or 1, the value the node stamp writes into sys_netnode.sp_ver.
    bool productLine = false;
};

// Reads the file at `iniPath`; a missing file gives the defaults. A value that does not parse
// (a port outside 1..65535, a product line other than 0 or 1) keeps its default.
HostSettings readHostSettings(const QString& iniPath);

}  // namespace bathsrv
