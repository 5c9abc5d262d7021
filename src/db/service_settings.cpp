#include "db/service_settings.h"

#include "db/profile_file.h"

#include <QFile>
#include <QFileInfo>

namespace bathsrv {

bool readServiceSettings(const QString& iniPath, ConnectionSettings& settings)
{
    if (!QFileInfo(iniPath).isFile())
        return false;

    // One snapshot of the file for all keys, so a concurrent save by the task editor cannot
    // mix old and new values. An unreadable file reads as an empty one, as the profile
    // functions have always treated it.
    QByteArray content;
    QFile file(iniPath);
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();

    const QString section = QStringLiteral("SETTING");
    const auto value = [&](const QString& key, const QString& fallback) {
        return profile::readValue(content, section, key).value_or(fallback);
    };

    ConnectionSettings read;
    read.serverName = value(QStringLiteral("servername"), QStringLiteral("."));
    read.databaseName = value(QStringLiteral("database"), QStringLiteral("zy_sos"));
    read.userName = value(QStringLiteral("username"), QStringLiteral("sa"));
    read.password = value(QStringLiteral("password"), QString());

    // Installations from before the embedded database have no driver key: SQL Server.
    read.driverText = value(QStringLiteral("driver"), QString());
    if (read.driverText.isEmpty() || read.driverText.compare(QLatin1String("sqlserver"), Qt::CaseInsensitive) == 0)
        read.driver = DatabaseDriver::SqlServer;
    else if (read.driverText.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0)
        read.driver = DatabaseDriver::Sqlite;
    else
        read.driver = DatabaseDriver::Unknown;

    read.odbcDriver = value(QStringLiteral("odbcdriver"), QString());

    read.encryptionText = value(QStringLiteral("encrypt"), QString());
    const QString encrypt = read.encryptionText.trimmed();
    if (encrypt.isEmpty() || encrypt.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        read.encryption = SqlServerEncryption::AsOlderDrivers;
    else if (encrypt.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        read.encryption = SqlServerEncryption::Required;
    else
        read.encryption = SqlServerEncryption::Unknown;

    settings = std::move(read);
    return true;
}

}  // namespace bathsrv
