#pragma once

#include "db/connection_settings.h"
#include "shared/narrow_codec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace bathsrv {

// This PC's IPv4 address in dotted-decimal text, the address workstations are sent to (see
// platform/local_address.h for the choice). Raises Failure with the system's reason when the host
// name or its address cannot be obtained.
QString LocalIpAddress();

// A request datagram's text split at its first "|": the client name before, the command after.
// Without "|" the client name is empty and the command is the whole text. Views into the text
// given to split(), valid as long as it is.
struct DiscoveryRequestText {
    QStringView clientName;
    QStringView command;

    static DiscoveryRequestText split(QStringView text);
};

// The host field of the settings reply: `localAddress`, and when `serverName` contains ",", a
// "," and everything after its first ",". A named instance ("pc\inst") is never passed on.
QString discoveryHostField(const QString& localAddress, const QString& serverName);

// What one datagram leads to.
struct DiscoveryOutcome {
    std::optional<QByteArray> reply;  // bytes for the sender; none: send nothing
    QStringList logLines;             // service-log lines, in order
};

// What the handler reads at each datagram. Any of them may raise; the handler turns that into a
// "conn err:" line.
struct DiscoverySources {
    std::function<bool()> isConnected;
    std::function<ConnectionSettings()> connectionSettings;
    std::function<QString()> localIpAddress = &LocalIpAddress;
};

// The request handler of the discovery endpoint, apart from any socket: datagram bytes in, at
// most one reply and the log lines out.
class DiscoveryRequestHandler final {
public:
    // `codePage` names the workstations' code page ("GBK", "UTF-8", ...; see NarrowCodec). An
    // unknown name falls back to GBK; usedFallback() tells.
    explicit DiscoveryRequestHandler(DiscoverySources sources, const QString& codePage = QStringLiteral("GBK"));

    // One datagram from `senderAddress` (dotted IPv4, used in the log line only). Never raises:
    // - not connected: "NLOG" whatever the datagram holds, nothing logged;
    // - connected and the command is exactly "connect": the log line "<sender> <client> 请求登陆....",
    //   then the reply "<host>|<user>|<password>|<database>|";
    // - connected, any other command: nothing at all;
    // - a failure on the way (address lookup, a settings value the code page cannot carry, ...):
    //   "conn err:" + its message logged and no reply.
    DiscoveryOutcome IdUDPServer1UDPRead(const QByteArray& datagram, const QString& senderAddress);

    // The code page in use and whether the asked one was unknown.
    QString codePage() const { return m_codePage; }
    bool usedFallback() const { return m_usedFallback; }

    // Text to and from the workstations' code page. Undecodable bytes become U+FFFD; encode()
    // raises Failure naming `what` when the text holds a character the code page cannot carry
    // (the text itself never appears in the message: it may be a password).
    QString decode(const QByteArray& bytes);
    QByteArray encode(const QString& text, const QString& what);

private:
    QByteArray settingsReply();

    // The last reply built and what it was built from: the settings change rarely, and encoding
    // them anew for every request would cost more than the rest of the answer.
    struct BuiltReply {
        QString address;
        QString serverName;
        QString userName;
        QString password;
        QString databaseName;
        QByteArray bytes;
    };

    DiscoverySources m_sources;
    QString m_codePage;
    bool m_usedFallback = false;
    bool m_asciiCompatible = false;  // bytes 0..127 mean the same as in ASCII, both ways
    NarrowCodec m_codec;
    std::optional<BuiltReply> m_lastReply;
};

}  // namespace bathsrv
