#include "db/sqlserver/sqlserver_connection_string.h"

#include "db/sqlserver/odbc_driver_list.h"
#include "shared/failure.h"

#include <QStringList>

namespace bathsrv {

namespace {

// Where SQL Server's own drivers look for the default instance of a host named without a port.
constexpr int kSqlServerDefaultPort = 1433;

bool needsBraces(const QString& value)
{
    if (value.isEmpty())
        return false;
    if (value.front().isSpace() || value.back().isSpace())
        return true;
    for (const QChar c : value) {
        if (c == u';' || c == u'{' || c == u'}' || c == u'=')
            return true;
    }
    return false;
}

QString braced(const QString& value)
{
    QString inner = value;
    inner.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}

bool allDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// SQL Server's own clients read "." and "(local)" as this machine; FreeTDS takes them for host
// names and fails to resolve them.
QString freeTdsHost(const QString& host)
{
    const QString loopback = QStringLiteral("127.0.0.1");
    const qsizetype slash = host.indexOf(QLatin1Char('\\'));
    const QString machine = slash < 0 ? host : host.left(slash);
    if (machine == QLatin1String(".") || machine.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        return slash < 0 ? loopback : loopback + host.mid(slash);
    return host;
}

}  // namespace

QString odbcQuote(const QString& value)
{
    return needsBraces(value) ? braced(value) : value;
}

// The login time limit is not written here on purpose: FreeTDS's only keyword for it
// ("Timeout") also limits every later statement, and the SQL Server drivers this service
// meets know no keyword for it at all. OdbcConnection sets it as a connection attribute,
// which every driver honours for the login alone.
QString buildSqlServerConnectionString(const ConnectionSettings& settings, const SqlServerDriver& driver)
{
    QStringList parts;
    parts << QLatin1String("DRIVER=") + braced(driver.name);

    const QString server = settings.serverName.trimmed();
    if (driver.freeTds) {
        // FreeTDS ignores a port written after a comma in Server=; it wants Port= instead.
        QString host = server;
        QString port;
        if (server.count(QLatin1Char(',')) == 1) {
            const qsizetype comma = server.indexOf(QLatin1Char(','));
            const QString candidate = server.mid(comma + 1).trimmed();
            if (allDigits(candidate)) {
                host = server.left(comma).trimmed();
                port = candidate;
            }
        }
        // FreeTDS has no port of its own (Debian's freetds.conf names none): without one a plain
        // host never connects. A named instance's port comes from the SQL Server Browser.
        if (port.isEmpty() && !host.contains(QLatin1Char('\\')))
            port = QString::number(kSqlServerDefaultPort);
        parts << QLatin1String("Server=") + odbcQuote(freeTdsHost(host));
        if (!port.isEmpty())
            parts << QLatin1String("Port=") + port;
    } else {
        parts << QLatin1String("Server=") + odbcQuote(server);
    }

    if (!settings.databaseName.isEmpty())
        parts << QLatin1String("Database=") + odbcQuote(settings.databaseName);
    parts << QLatin1String("UID=") + odbcQuote(settings.userName);
    parts << QLatin1String("PWD=") + odbcQuote(settings.password);

    if (driver.freeTds) {
        // Without a fixed protocol version FreeTDS refuses braced passwords at login, and it
        // fails on a braced character-set name, so both stay bare.
        parts << QStringLiteral("TDS_Version=7.4") << QStringLiteral("ClientCharset=UTF-8");
    }

    switch (settings.encryption) {
    case SqlServerEncryption::AsOlderDrivers:
        // ODBC Driver 18 would refuse the certificate a server on the shop's network made itself,
        // which the drivers up to 17 accept: it is told to connect as they do.
        if (driver.encryptsByDefault)
            parts << QStringLiteral("Encrypt=no") << QStringLiteral("TrustServerCertificate=yes");
        break;
    case SqlServerEncryption::Required:
        parts << (driver.freeTds ? QStringLiteral("Encryption=require") : QStringLiteral("Encrypt=yes"));
        break;
    case SqlServerEncryption::Unknown:
        throw Failure(QStringLiteral("encrypt in system.ini is \"%1\": use no (encrypted when the server requires "
                                     "it) or yes (always encrypted, the server's certificate checked)")
                          .arg(settings.encryptionText),
                      FailureKind::ConnectionLost);
    }
    return parts.join(QLatin1Char(';'));
}

SqlServerConnectionPlan planSqlServerConnection(const ConnectionSettings& settings, const OdbcDriverList& drivers)
{
    SqlServerConnectionPlan plan;
    plan.choice = chooseSqlServerDriver(settings.odbcDriver, drivers);
    plan.connectionString = buildSqlServerConnectionString(settings, plan.choice.driver);
    return plan;
}

}  // namespace bathsrv
