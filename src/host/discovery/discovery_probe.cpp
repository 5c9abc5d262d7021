/*
 * Finds where to broadcast, sends the request and interprets what returns. localInterfaceEntries()
 * reads the interfaces, subnetBroadcastAddresses() turns such entries into targets,
 * askForDiscovery() sends and collects raw datagrams, and readDiscoveryAnswer() splits a text its
 * caller has already decoded. The functions share no state and do not call each other, so the
 * caller chains them.
 */
#include "host/discovery/discovery_probe.h"

#include "shared/failure.h"

#include <QDeadlineTimer>
#include <QNetworkInterface>
#include <QThread>
#include <QUdpSocket>

namespace bathsrv {

QList<quint32> subnetBroadcastAddresses(const QList<InterfaceIpv4Entry>& entries)
{
    QList<quint32> result;
    for (const InterfaceIpv4Entry& entry : entries) {
        if (!entry.up || entry.loopback || !entry.canBroadcast)
            continue;
        // Catches 127.x.x.x addresses on an interface that lacks the loopback flag.
        if ((entry.address >> 24) == 127)
            continue;
        const int prefix = entry.prefixLength < 0 || entry.prefixLength > 32 ? 32 : entry.prefixLength;
        if (prefix >= 31)
            continue;
        const quint32 hostBits = prefix == 0 ? ~quint32(0) : ~quint32(0) >> prefix;
        const quint32 broadcast = entry.address | hostBits;
        if (!result.contains(broadcast))
            result.append(broadcast);
    }
    return result;
}

QList<InterfaceIpv4Entry> localInterfaceEntries()
{
    QList<InterfaceIpv4Entry> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        for (const QNetworkAddressEntry& address : iface.addressEntries()) {
            if (address.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            InterfaceIpv4Entry entry;
            entry.address = address.ip().toIPv4Address();
            // Qt gives -1 for an unknown prefix, which subnetBroadcastAddresses() treats as 32 and
            // so leaves out.
            entry.prefixLength = address.prefixLength();
            entry.up = flags.testFlag(QNetworkInterface::IsUp);
            entry.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
            entry.canBroadcast = flags.testFlag(QNetworkInterface::CanBroadcast);
            result.append(entry);
        }
    }
    return result;
}

DiscoveryAnswer readDiscoveryAnswer(const QString& text)
{
    DiscoveryAnswer answer;
    if (text == QLatin1String("NLOG")) {
        answer.kind = DiscoveryAnswer::Kind::NotConnected;
        return answer;
    }
    const QStringList fields = text.split(QLatin1Char('|'));
    // "h|u|p|d|" splits into five parts, the last one empty; any other shape returns with kind
    // still Unreadable.
    if (fields.size() != 5 || !fields.last().isEmpty())
        return answer;
    answer.kind = DiscoveryAnswer::Kind::Settings;
    answer.host = fields.at(0);
    answer.userName = fields.at(1);
    answer.password = fields.at(2);
    answer.database = fields.at(3);
    return answer;
}

QList<ReceivedAnswer> askForDiscovery(const QByteArray& request, const QList<QHostAddress>& targets, quint16 port,
                                      int waitMs, bool untilFirst)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        throw Failure(socket.errorString());
    int sent = 0;
    QString sendError;
    for (const QHostAddress& target : targets) {
        if (socket.writeDatagram(request, target, port) == request.size())
            ++sent;
        else
            sendError = target.toString() + QStringLiteral(": ") + socket.errorString();
    }
    // One successful send is enough; sendError is empty here only when there were no targets.
    if (sent == 0)
        throw Failure(sendError.isEmpty() ? QStringLiteral("nowhere to send the request") : sendError);

    QList<ReceivedAnswer> answers;
    const QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        // The wait is at least 1 ms, because the time may run out between the two checks and a
        // negative timeout would wait without limit.
        if (!socket.hasPendingDatagrams()
            && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // An error report (a refused send) wakes the wait without a datagram: do not spin.
            if (!deadline.hasExpired())
                QThread::msleep(10);
            continue;
        }
        while (socket.hasPendingDatagrams()) {
            ReceivedAnswer answer;
            answer.bytes.resize(qMax<qint64>(0, socket.pendingDatagramSize()));
            // Only the sender's port is checked below, since a broadcast is answered from the
            // responder's own address and not the one written to.
            const qint64 size = socket.readDatagram(answer.bytes.data(), answer.bytes.size(), &answer.sender,
                                                    &answer.senderPort);
            // A refused send (nothing listens on a loopback port) reads back as an error.
            if (size < 0 || answer.senderPort != port)
                continue;
            answer.bytes.truncate(size);
            answers.append(answer);
        }
        // Tested after the inner loop has drained the socket, so even with untilFirst the list can
        // hold several answers.
        if (untilFirst && !answers.isEmpty())
            break;
    }
    return answers;
}

}  // namespace bathsrv
