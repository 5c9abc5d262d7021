#include "db/sqlserver_connection_string.h"

#include <QStringList>

namespace bathsrv {

namespace {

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

bool isFreeTds(const QString& driver)
{
    // A driver may also be named by the path of its library (libtdsodbc.so).
    return driver.contains(QLatin1String("freetds"), Qt::CaseInsensitive)
        || driver.contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive);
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
QString buildSqlServerConnectionString(const ConnectionSettings& settings, [[maybe_unused]] int loginTimeoutSeconds)
{
    QString driver = settings.odbcDriver.trimmed();
    if (driver.isEmpty())
        driver = defaultOdbcDriver();
    const bool freeTds = isFreeTds(driver);

    QStringList parts;
    parts << QLatin1String("DRIVER=") + braced(driver);

    const QString server = settings.serverName.trimmed();
    if (freeTds) {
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

    if (freeTds) {
        // Without a fixed protocol version FreeTDS refuses braced passwords at login, and it
        // fails on a braced character-set name, so both stay bare.
        parts << QStringLiteral("TDS_Version=7.4") << QStringLiteral("ClientCharset=UTF-8");
    }
    return parts.join(QLatin1Char(';'));
}

QString defaultOdbcDriver()
{
#ifdef _WIN32
    return QStringLiteral("ODBC Driver 17 for SQL Server");
#else
    return QStringLiteral("FreeTDS");
#endif
}

}  // namespace bathsrv
