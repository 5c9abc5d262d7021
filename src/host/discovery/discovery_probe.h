#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

namespace bathsrv {

// The workstation's side of discovery: what a front-desk program sends to find the service and
// how it reads the answer, for checking an installation from any machine on the network.

// One IPv4 address of one network interface, as the broadcast computation needs it. Addresses
// in host byte order.
struct InterfaceIpv4Entry {
    quint32 address = 0;
    int prefixLength = 32;  // 0..32; anything else counts as 32
    bool up = false;
    bool loopback = false;
    bool canBroadcast = false;
};

// The directed broadcast address of every subnet of `entries` that is up, not loopback and able
// to broadcast, in order of first appearance, each once. Host routes (/32) and point-to-point
// pairs (/31) have no broadcast address and are left out.
QList<quint32> subnetBroadcastAddresses(const QList<InterfaceIpv4Entry>& entries);

// The IPv4 addresses of this machine's interfaces.
QList<InterfaceIpv4Entry> localInterfaceEntries();

// One answer as a workstation reads it.
struct DiscoveryAnswer {
    enum class Kind {
        Settings,      // "<host>|<user>|<password>|<database>|"
        NotConnected,  // "NLOG": the service runs but has no database connection
        Unreadable,    // anything else: a workstation could not use it
    };
    Kind kind = Kind::Unreadable;
    QString host;  // where the database server is reached: address[,port]
    QString userName;
    QString password;
    QString database;
};

// Reads a decoded answer text. The settings answer has exactly four fields, each followed by
// "|"; a user name or password that itself holds "|" makes more, which a workstation cannot
// split, so that is Unreadable too.
DiscoveryAnswer readDiscoveryAnswer(const QString& text);

// One datagram that came back.
struct ReceivedAnswer {
    QHostAddress sender;
    quint16 senderPort = 0;
    QByteArray bytes;
};

// Sends `request` once to each of `targets` on `port` from a fresh socket and collects what
// comes back from that port for `waitMs`. With `untilFirst`, returns as soon as one answer is
// in. Raises Failure with the system's reason when the socket cannot be opened or nothing
// could be sent.
QList<ReceivedAnswer> askForDiscovery(const QByteArray& request, const QList<QHostAddress>& targets, quint16 port,
                                      int waitMs, bool untilFirst);

}  // namespace bathsrv
