/*
 * Asks bathsrv services on the network for their database settings, as a workstation would, and
 * prints each distinct answer. The port and code page come from system.ini, though the options can
 * override the port; the request is the client name followed by a connect command. It goes to one
 * IPv4 address when a host is named, otherwise to the broadcast addresses of the local subnets.
 * Bad names end the run before anything is sent, and the exit code is chosen only after every
 * answer has been read.
 */
#include "app/discover_command.h"

#include "app/commands.h"
#include "app/console.h"
#include "host/discovery/discovery_probe.h"
#include "host/host_settings.h"
#include "shared/failure.h"
#include "shared/narrow_codec.h"

#include <QHostAddress>
#include <QHostInfo>

namespace bathsrv {

namespace {

// The no-answer message spells out "2 seconds" in its text, so the two must change together.
constexpr int kWaitMs = 2000;

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The request's targets, or a failure text.
QList<QHostAddress> targetsFor(const QString& host, QString& description, QString& error)
{
    if (host.isEmpty()) {
        QList<QHostAddress> targets;
        QStringList texts;
        for (const quint32 address : subnetBroadcastAddresses(localInterfaceEntries())) {
            targets << QHostAddress(address);
            texts << QHostAddress(address).toString();
        }
        if (targets.isEmpty())
            error = QStringLiteral("No network interface here can broadcast: name the service's machine "
                                   "(bathsrv discover HOST).");
        description = QStringLiteral("the local subnets (%1)").arg(texts.join(QStringLiteral(", ")));
        return targets;
    }
    description = host;
    QHostAddress address;
    // setAddress() accepts only a literal address, so a numeric host skips the name lookup and a
    // host name falls through to it.
    if (address.setAddress(host)) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol) {
            error = QStringLiteral("%1 is no IPv4 address: the service listens on IPv4 only.").arg(host);
            return {};
        }
        return {address};
    }
    const QHostInfo info = QHostInfo::fromName(host);
    // The first IPv4 address wins, so a named host gives a single target. A failed lookup has no
    // addresses and goes straight to the error below.
    for (const QHostAddress& found : info.addresses()) {
        if (found.protocol() == QAbstractSocket::IPv4Protocol)
            return {found};
    }
    error = info.error() != QHostInfo::NoError
        ? QStringLiteral("Cannot find %1: %2").arg(host, info.errorString())
        : QStringLiteral("%1 has no IPv4 address.").arg(host);
    return {};
}

QString shownPassword(const QString& password, bool show)
{
    // The mask is the same for an empty password, so hidden output does not reveal that none is
    // set.
    if (!show)
        return QStringLiteral("***");
    return password.isEmpty() ? QStringLiteral("(empty)") : password;
}

}  // namespace

int runDiscover(const AppDirectory& appDir, const DiscoverOptions& options)
{
    const HostSettings settings = readHostSettings(appDir.file(QStringLiteral("system.ini")));
    // A port given on the command line wins over the one in system.ini.
    const quint16 port = options.port.value_or(settings.udpPort);

    QString codePage = settings.clientCodePage;
    NarrowCodec codec(codePage);
    if (!codec.isValid()) {
        console::err(QStringLiteral("Unknown code page %1 in system.ini: using GBK.").arg(quoted(codePage)));
        codePage = QStringLiteral("GBK");
        codec = NarrowCodec(codePage);
    }

    const QString name = options.clientName.isEmpty() ? QHostInfo::localHostName() : options.clientName;
    if (name.contains(QLatin1Char('|'))) {
        console::err(QStringLiteral("A client name cannot hold \"|\": the service reads the command after it."));
        return kExitUsage;
    }
    const QString requestText = name + QStringLiteral("|connect");
    const QByteArray request = codec.encode(requestText);
    // Characters the code page lacks do not survive encoding and decoding, so comparing the result
    // with the original catches a name the service would receive altered. This covers the
    // machine's own host name too.
    if (codec.decode(request) != requestText) {
        console::err(QStringLiteral("The client name %1 cannot be written in code page %2.").arg(quoted(name), codePage));
        return kExitUsage;
    }

    QString description;
    QString error;
    const QList<QHostAddress> targets = targetsFor(options.host, description, error);
    // An empty list is the sign of failure here, and error then holds the reason; description is
    // used only once there are targets.
    if (targets.isEmpty()) {
        console::out(error);
        return kExitFailures;
    }
    console::out(QStringLiteral("Asking %1 on UDP port %2 as %3 (code page %4)...")
                     .arg(description)
                     .arg(port)
                     .arg(quoted(name), codePage));

    QList<ReceivedAnswer> answers;
    try {
        answers = askForDiscovery(request, targets, port, kWaitMs, !options.host.isEmpty());
    } catch (const Failure& failure) {
        console::out(QStringLiteral("Cannot send the request: ") + failure.message());
        return kExitFailures;
    }

    bool settingsAnswered = false;
    bool notConnected = false;
    QList<QPair<QHostAddress, QByteArray>> seen;
    for (const ReceivedAnswer& received : answers) {
        // A service on two of the subnets hears the question twice.
        const QPair<QHostAddress, QByteArray> key{received.sender, received.bytes};
        // Only the same bytes from the same sender are dropped; two different answers from one
        // address are both printed.
        if (seen.contains(key))
            continue;
        seen << key;
        const QString from = received.sender.toString();
        const DiscoveryAnswer answer = readDiscoveryAnswer(codec.decode(received.bytes));
        switch (answer.kind) {
        case DiscoveryAnswer::Kind::Settings:
            settingsAnswered = true;
            // All five values go into one arg() call, so a percent sign in a database name or
            // password is printed as it is.
            console::out(QStringLiteral("%1 answered: database server %2, database %3, login %4, password %5")
                             .arg(from, answer.host, answer.database, answer.userName,
                                  shownPassword(answer.password, options.showPassword)));
            break;
        case DiscoveryAnswer::Kind::NotConnected:
            notConnected = true;
            console::out(QStringLiteral("%1 answered, but has no database connection").arg(from));
            break;
        case DiscoveryAnswer::Kind::Unreadable:
            // The bytes may hold the password: only their length is shown.
            console::out(QStringLiteral("%1 answered with %2 bytes a workstation cannot read (a \"|\" in the login or "
                                        "password splits the answer wrongly)")
                             .arg(from)
                             .arg(received.bytes.size()));
            break;
        }
    }
    // One answer with settings is enough for success, even if other services answered without a
    // connection or unreadably.
    if (settingsAnswered)
        return kExitOk;
    if (notConnected) {
        console::out(QStringLiteral("A service without a database connection tells workstations nothing: see its "
                                    "log for why it cannot connect (\"连接SQL服务器失败!\" every 10 seconds)."));
        return kExitFailures;
    }
    // Only unreadable answers remain at this point. They have been printed already, and the hints
    // below would be wrong because something did answer.
    if (!seen.isEmpty())
        return kExitFailures;
    console::out(QStringLiteral("No answer from %1 within 2 seconds. Likely reasons:").arg(description));
    console::out(QStringLiteral("- bathsrv is not running there, or listens on another port (udpport in its "
                                "system.ini; --port here);"));
    console::out(QStringLiteral("- this machine is outside its allowedclients, so it does not answer (its log "
                                "notes the refusal);"));
    console::out(QStringLiteral("- a firewall drops UDP port %1 on the way.").arg(port));
    return kExitFailures;
}

}  // namespace bathsrv
