#include "host/discovery/discovery_request.h"

#include "platform/local_address.h"
#include "shared/failure.h"

#include <algorithm>
#include <exception>
#include <string>
#include <tuple>
#include <utility>

namespace bathsrv {
namespace {

const QString kFallbackCodePage = QStringLiteral("GBK");

}  // namespace

QString LocalIpAddress()
{
    std::string dotted;
    std::string error;
    if (!platform::localIpv4Address(dotted, error))
        throw Failure(QString::fromUtf8(error));
    return QString::fromStdString(dotted);
}

DiscoveryRequestText DiscoveryRequestText::split(QStringView text)
{
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {QStringView(), text};
    return {text.left(bar), text.mid(bar + 1)};
}

QString discoveryHostField(const QString& localAddress, const QString& serverName)
{
    const qsizetype comma = serverName.indexOf(QLatin1Char(','));
    if (comma < 0)
        return localAddress;
    return localAddress + QLatin1Char(',') + serverName.mid(comma + 1);
}

DiscoveryRequestHandler::DiscoveryRequestHandler(DiscoverySources sources, const QString& codePage)
    : m_sources(std::move(sources)), m_codec(codePage)
{
    m_codePage = codePage;
    if (!m_codec.isValid()) {
        m_usedFallback = true;
        m_codePage = kFallbackCodePage;
        m_codec = NarrowCodec(kFallbackCodePage);
    }
    if (!m_codec.isValid()) {
        // A system without the GBK converter: its own narrow code page is the best guess.
        m_codec = NarrowCodec(QStringLiteral("System"));
        m_codePage = QStringLiteral("System");
    }

    QByteArray ascii(128, Qt::Uninitialized);
    for (int i = 0; i < ascii.size(); ++i)
        ascii[i] = char(i);
    const QString asciiText = QString::fromLatin1(ascii);
    m_asciiCompatible = m_codec.encode(asciiText) == ascii && m_codec.decode(ascii) == asciiText;
}

QString DiscoveryRequestHandler::decode(const QByteArray& bytes)
{
    // The converter silently drops an unfinished character at the end of its input, which would
    // turn "connect" plus a stray lead byte into "connect". A terminating NUL, removed again
    // below, makes such a byte show as U+FFFD like any other undecodable one.
    // Workstation names are mostly plain ASCII; such a datagram needs no converter.
    if (m_asciiCompatible && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    QString text = m_codec.decode(bytes + '\0');
    if (text.endsWith(QChar(u'\0')))
        text.chop(1);
    return text;
}

QByteArray DiscoveryRequestHandler::encode(const QString& text, const QString& what)
{
    // The codec puts "?" for what the code page cannot carry; a round trip tells for sure.
    QByteArray bytes = m_codec.encode(text);
    if (m_codec.decode(bytes) != text)
        throw Failure(what + QStringLiteral("含有代码页 ") + m_codePage + QStringLiteral(" 无法表示的字符"));
    return bytes;
}

DiscoveryOutcome DiscoveryRequestHandler::IdUDPServer1UDPRead(const QByteArray& datagram, const QString& senderAddress)
{
    static const QString asked = QStringLiteral(" 请求登陆....");
    DiscoveryOutcome outcome;
    try {
        if (!m_sources.isConnected()) {
            outcome.reply = QByteArrayLiteral("NLOG");
            return outcome;
        }
        const QString text = decode(datagram);
        const DiscoveryRequestText request = DiscoveryRequestText::split(text);
        if (request.command != u"connect")
            return outcome;
        QString line;
        line.reserve(senderAddress.size() + 1 + request.clientName.size() + asked.size());
        line.append(senderAddress).append(QLatin1Char(' ')).append(request.clientName).append(asked);
        outcome.logLines.append(std::move(line));
        outcome.reply = settingsReply();
    } catch (const Failure& failure) {
        outcome.reply.reset();
        outcome.logLines.append(QStringLiteral("conn err:") + failure.message());
    } catch (const std::exception& error) {
        outcome.reply.reset();
        outcome.logLines.append(QStringLiteral("conn err:") + QString::fromLocal8Bit(error.what()));
    }
    return outcome;
}

QByteArray DiscoveryRequestHandler::settingsReply()
{
    const QString address = m_sources.localIpAddress();
    const ConnectionSettings settings = m_sources.connectionSettings();
    if (m_lastReply && m_lastReply->address == address && m_lastReply->serverName == settings.serverName
        && m_lastReply->userName == settings.userName && m_lastReply->password == settings.password
        && m_lastReply->databaseName == settings.databaseName)
        return m_lastReply->bytes;

    m_lastReply.reset();
    const QByteArray bar("|");
    // Field by field, so a failure names the field without showing its value.
    QByteArray bytes = encode(discoveryHostField(address, settings.serverName), QStringLiteral("服务器名")) + bar
        + encode(settings.userName, QStringLiteral("用户名")) + bar
        + encode(settings.password, QStringLiteral("密码")) + bar
        + encode(settings.databaseName, QStringLiteral("数据库名")) + bar;
    m_lastReply = BuiltReply{address, settings.serverName, settings.userName, settings.password, settings.databaseName, bytes};
    return bytes;
}

}  // namespace bathsrv
