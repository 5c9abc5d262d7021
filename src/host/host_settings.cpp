/*
 * Fills a HostSettings from an ini file: the struct starts out with its defaults, and a key
 * overwrites its field only when its own value is usable, so one bad entry leaves the other
 * settings in force.
 */
#include "host/host_settings.h"

#include "db/profile_file.h"

#include <QFile>

namespace bathsrv {

HostSettings readHostSettings(const QString& iniPath)
{
    HostSettings settings;
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    const QByteArray content = file.readAll();
    const QString section = QStringLiteral("SETTING");
    const auto value = [&](const char* key) { return profile::readValue(content, section, QLatin1String(key)); };

    if (const auto port = value("udpport")) {
        bool ok = false;
        const uint n = port->trimmed().toUInt(&ok);
        // The range test comes before the cast because quint16 would wrap: 70000 would become port
        // 4464.
        if (ok && n >= 1 && n <= 65535)
            settings.udpPort = quint16(n);
    }
    if (const auto codePage = value("clientcodepage"); codePage && !codePage->trimmed().isEmpty())
        settings.clientCodePage = codePage->trimmed();
    if (const auto allowed = value("allowedclients")) {
        for (const QString& part : allowed->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (const QString range = part.trimmed(); !range.isEmpty())
                settings.allowedClients.append(range);
        }
    }
    if (const auto line = value("productline")) {
        const QString text = line->trimmed();
        if (text == QLatin1String("1"))
            settings.productLine = true;
        else if (text == QLatin1String("0"))
            settings.productLine = false;
    }
    return settings;
}

}  // namespace bathsrv
