/*
 * Finds this machine's IPv4 address by running system tools and reading their output. The
 * resolver's answer for the host name is used unless it is a loopback address, in which case the
 * interface list is searched for a better one. A tool that fails ends the search with an empty
 * result and the reason in the error text.
 */
#include "support/machine_address.h"

#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

namespace bathsrv::test {

namespace {

bool run(const QString& program, const QStringList& arguments, QString& output, QString& error)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started, takes over 10 seconds, crashes or returns non-zero counts
    // as failed. One still running is killed when QProcess is destroyed on return.
    if (!process.waitForFinished(10'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(" failed: ")
              + process.errorString() + QLatin1Char(' ') + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}

bool isLoopback(const QString& dotted)
{
    return QHostAddress(dotted).isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 8);
}

}  // namespace

QString machineIpv4Address(QString& error)
{
    QString resolved;
    if (!run(QStringLiteral("getent"), {QStringLiteral("ahostsv4"), QSysInfo::machineHostName()}, resolved, error))
        return {};
    // "192.0.2.2       STREAM vm": the first address the resolver gives.
    const QString first = resolved.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 0, 0).trimmed();
    // Also catches empty output, which parses to no address at all.
    if (QHostAddress(first).protocol() != QAbstractSocket::IPv4Protocol) {
        error = QStringLiteral("getent gave no IPv4 address: ") + resolved;
        return {};
    }
    if (!isLoopback(first))
        return first;

    QString interfaces;
    if (!run(QStringLiteral("ip"), {QStringLiteral("-4"), QStringLiteral("-o"), QStringLiteral("addr"),
                                    QStringLiteral("show"), QStringLiteral("up")},
             interfaces, error))
        return {};
    // "4: eth0    inet 192.0.2.2/24 brd 192.0.2.255 scope global eth0\ ..."
    static const QRegularExpression line(QStringLiteral("^\\d+:\\s+(\\S+)\\s+inet\\s+(\\d+\\.\\d+\\.\\d+\\.\\d+)/"),
                                         QRegularExpression::MultilineOption);
    auto matches = line.globalMatch(interfaces);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        if (m.captured(1) != QLatin1String("lo") && !isLoopback(m.captured(2)))
            return m.captured(2);
    }
    return first;
}

}  // namespace bathsrv::test
