/*
 * Supplies one table of discovery requests, each with the connection state and settings it meets
 * and the reply and log lines expected from them. A test walks discoveryCases(), feeds each
 * datagram to the code under test, and passes the expected texts through expectedReply() and
 * expectedLog() to put in the real addresses. The table is built once and shared as const, so
 * those two helpers work on copies.
 */
#pragma once

// Requests and the answers the discovery endpoint owes them, shared by the request-handler test
// and the end-to-end socket test. In replies "{ip}" stands for this PC's address; in log lines
// "{from}" stands for the sender's address. Byte strings in GBK are written out as bytes, so the
// cases do not depend on the converter under test.

#include "db/connection_settings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bathsrv::test {

// The cases are filled by position, so the order of the fields is part of the table: moving or
// inserting one means changing each entry.
struct DiscoveryCase {
    const char* name;
    bool connected;
    ConnectionSettings settings;
    QByteArray datagram;
    // No value means that nothing is sent back at all, which is not the same as an empty reply.
    std::optional<QByteArray> reply;
    // The expected lines in order; an empty list means the request leaves no trace in the log.
    QStringList log;
};

inline ConnectionSettings discoverySettings(const QString& server = QStringLiteral("."),
                                            const QString& database = QStringLiteral("zy_sos"),
                                            const QString& user = QStringLiteral("sa"),
                                            const QString& password = QString())
{
    ConnectionSettings s;
    s.serverName = server;
    s.databaseName = database;
    s.userName = user;
    s.password = password;
    return s;
}

// The list is built on the first call and lives until the program ends, so the reference and the
// entries in it stay valid.
inline const QList<DiscoveryCase>& discoveryCases()
{
    static const QList<DiscoveryCase> cases = [] {
        const ConnectionSettings defaults = discoverySettings();
        const QString asked = QStringLiteral("{from} pos1 请求登陆....");
        // Two blanks: the one before the name and the one after it both remain when the name is
        // empty.
        const QString askedNameless = QStringLiteral("{from}  请求登陆....");
        // The empty password leaves its field in place, hence the double bar, and the reply ends
        // with a bar.
        const QByteArray defaultReply("{ip}|sa||zy_sos|");
        const auto s = [](const char* server) { return discoverySettings(QString::fromLatin1(server)); };
        QList<DiscoveryCase> c;
        c.append({"defaults", true, defaults, "pos1|connect", defaultReply, {asked}});
        // The host is replaced by this PC's address, while everything from the first comma on is
        // kept: "srv,1433" becomes "{ip},1433".
        c.append({"server with port", true, s("srv,1433"), "pos1|connect", QByteArray("{ip},1433|sa||zy_sos|"), {asked}});
        c.append({"two commas", true, s("srv,1433,x"), "pos1|connect", QByteArray("{ip},1433,x|sa||zy_sos|"), {asked}});
        c.append({"trailing comma", true, s("srv,"), "pos1|connect", QByteArray("{ip},|sa||zy_sos|"), {asked}});
        // The instance name goes with the host. Without a comma nothing is left to append, so the
        // reply equals the default one.
        c.append({"named instance", true, s("srv\\SQLEXPRESS"), "pos1|connect", defaultReply, {asked}});
        c.append({"instance and port", true, s("srv\\inst,1500"), "pos1|connect", QByteArray("{ip},1500|sa||zy_sos|"), {asked}});
        c.append({"all fields", true, discoverySettings(QStringLiteral("."), QStringLiteral("db1"), QStringLiteral("user1"), QStringLiteral("pw1")),
                  "pos1|connect", QByteArray("{ip}|user1|pw1|db1|"), {asked}});
        // Fields are joined without escaping, so this reply has five bars where the default one
        // has four.
        c.append({"bar in password sent unchanged", true,
                  discoverySettings(QStringLiteral("."), QStringLiteral("zy_sos"), QStringLiteral("sa"), QStringLiteral("a|b")),
                  "pos1|connect", QByteArray("{ip}|sa|a|b|zy_sos|"), {asked}});
        // Without a bar the whole text is the command and the client name is empty.
        c.append({"no bar", true, defaults, "connect", defaultReply, {askedNameless}});
        c.append({"leading bar", true, defaults, "|connect", defaultReply, {askedNameless}});
        // The blank is kept as the name and not trimmed, which gives three blanks in the log line.
        c.append({"blank client name", true, defaults, " |connect", defaultReply, {QStringLiteral("{from}   请求登陆....")}});
        // The command must match exactly. From here to the NUL case, a difference in letter case,
        // an added blank or line end, or other text means neither a reply nor a log line.
        c.append({"wrong case", true, defaults, "pos1|Connect", std::nullopt, {}});
        c.append({"upper case", true, defaults, "pos1|CONNECT", std::nullopt, {}});
        c.append({"trailing blank", true, defaults, "pos1|connect ", std::nullopt, {}});
        c.append({"leading blank", true, defaults, "pos1| connect", std::nullopt, {}});
        c.append({"trailing line end", true, defaults, "pos1|connect\r\n", std::nullopt, {}});
        c.append({"trailing newline", true, defaults, "pos1|connect\n", std::nullopt, {}});
        c.append({"further bar and text", true, defaults, "pos1|connect|x", std::nullopt, {}});
        c.append({"other command", true, defaults, "pos1|hello", std::nullopt, {}});
        c.append({"client name only", true, defaults, "pos1|", std::nullopt, {}});
        c.append({"empty datagram", true, defaults, "", std::nullopt, {}});
        // The length is given because a plain literal would stop at the NUL: 9 bytes before it,
        // the NUL itself and 3 after it make 13.
        c.append({"nul inside command", true, defaults, QByteArray("pos1|conn\0ect", 13), std::nullopt, {}});
        // While disconnected the answer is NLOG whatever the datagram holds, even when it is
        // empty, and the request is not logged.
        c.append({"disconnected connect", false, defaults, "pos1|connect", QByteArray("NLOG"), {}});
        c.append({"disconnected other text", false, defaults, "hello", QByteArray("NLOG"), {}});
        c.append({"disconnected empty datagram", false, defaults, "", QByteArray("NLOG"), {}});
        c.append({"GBK client name", true, defaults, "\xC7\xB0\xCC\xA8|connect", defaultReply, {QStringLiteral("{from} 前台 请求登陆....")}});
        // 0x81 0x7C is one GBK character whose second byte is "|": the split is made on the text.
        c.append({"GBK trail byte equal to bar", true, defaults, "\x81\x7C|connect", defaultReply, {QStringLiteral("{from} 亅 请求登陆....")}});
        // A blank cannot be the second byte of a GBK character, so 0x81 alone becomes U+FFFD and
        // the blank stays in the name. The log line therefore shows two blanks after it.
        c.append({"undecodable client name", true, defaults, "\x81 |connect", defaultReply, {QStringLiteral("{from} \uFFFD  请求登陆....")}});
        // The lone lead byte still counts as text after the command, so the exact match fails.
        c.append({"unfinished character after command", true, defaults, "pos1|connect\xC7", std::nullopt, {}});
        c.append({"GBK database and user", true,
                  discoverySettings(QStringLiteral("."), QStringLiteral("足浴"), QStringLiteral("管理员"), QStringLiteral("密")),
                  "pos1|connect", QByteArray("{ip}|\xB9\xDC\xC0\xED\xD4\xB1|\xC3\xDC|\xD7\xE3\xD4\xA1|"), {asked}});
        // The request is logged first and the failure after it. No reply goes out, not even one
        // with a substitute character, since the client would then log in with a wrong password.
        c.append({"password the code page cannot carry", true,
                  discoverySettings(QStringLiteral("."), QStringLiteral("zy_sos"), QStringLiteral("sa"), QStringLiteral("pw\U0001F600")),
                  "pos1|connect", std::nullopt, {asked, QStringLiteral("conn err:密码含有代码页 GBK 无法表示的字符")}});
        return c;
    }();
    return cases;
}

// The case's expected texts for this PC's address and the sender's.
inline QByteArray expectedReply(const QByteArray& pattern, const QString& localAddress)
{
    // Replacement edits in place, so it works on a copy and the shared pattern keeps its
    // placeholder for the next use.
    QByteArray reply = pattern;
    return reply.replace("{ip}", localAddress.toLatin1());
}

inline QStringList expectedLog(const QStringList& pattern, const QString& sender)
{
    QStringList lines = pattern;
    // The reference changes the lines of the local copy; the case's own list stays as it is.
    for (QString& line : lines)
        line.replace(QLatin1String("{from}"), sender);
    return lines;
}

}  // namespace bathsrv::test
