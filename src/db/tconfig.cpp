#include "db/tconfig.h"

#include "db/profile_file.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <utility>

namespace bathsrv {

namespace {

const QString kSection = QStringLiteral("SETTING");

// The task editor's spelling of the keys, in list order.
const std::array<QString, 5> kKeys = {
    QStringLiteral("ServerName"), QStringLiteral("DataBase"), QStringLiteral("UserName"),
    QStringLiteral("PassWord"),   QStringLiteral("isFreshlog"),
};

// A missing system.ini is created empty so that the service later finds a file and connects
// with its own defaults instead of reporting the file as lost. Failing to create it is not an
// error: the reads below return the defaults either way, and a later write reports the cause.
void ensureFileExists(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.close();
}

}  // namespace

Tconfig::Tconfig(QString appFolder) : m_appFolder(std::move(appFolder)) {}

QString Tconfig::settingsPath() const
{
    return m_appFolder + QStringLiteral("/system.ini");
}

void Tconfig::ReadSettings(QStringList& list) const
{
    list.clear();
    const QString path = settingsPath();
    ensureFileExists(path);

    const std::array<QString, 5> defaults = {
        QStringLiteral("127.0.0.1"), QStringLiteral("zy_sos"), QStringLiteral("sa"), QString(), QStringLiteral("1"),
    };
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        list.append(profile::readString(path, kSection, kKeys[i], defaults[i]));
}

void Tconfig::WriteSettings(const QStringList& list) const
{
    // The settings page always passes all five; anything shorter is not a settings list.
    if (list.size() < qsizetype(kKeys.size()))
        return;
    const QString path = settingsPath();
    ensureFileExists(path);
    // Key by key, each written through at once: a refused write stops here with the keys
    // before it already saved, and the failure goes to the caller.
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        profile::writeString(path, kSection, kKeys[i], list.at(qsizetype(i)));
}

}  // namespace bathsrv
