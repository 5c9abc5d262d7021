#include "db/tconfig.h"

#include "db/dated_log_files.h"
#include "db/profile_file.h"
#include "shared/app_directory.h"
#include "shared/clock.h"
#include "shared/code_page.h"

#include <QDir>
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

Tconfig::Tconfig(QString appFolder, const Clock* clock)
    : m_appFolder(std::move(appFolder)),
      m_ownClock(clock ? nullptr : std::make_unique<SystemClock>()),
      m_clock(clock ? clock : m_ownClock.get())
{
}

Tconfig::~Tconfig() = default;

QString Tconfig::LogFolder() const
{
    return QDir::toNativeSeparators(m_appFolder + QStringLiteral("/TaskLog"));
}

void Tconfig::WriteLog(const QString& text) const
{
    // Whatever goes wrong, the caller is reporting a failure of its own already: the line is
    // lost rather than raised over it.
    try {
        const QString folder = m_appFolder + QStringLiteral("/TaskLog");
        const QDate day = m_clock->now().date();
        const QString path = folder + QStringLiteral("/log") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
        if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))
            return;

        // The stamp reads the clock again: a line written as the day turns may carry the new
        // day's stamp in the old day's file.
        const QByteArray line = codepage::toAnsi(QLatin1Char('[') + taskLogStamp(m_clock->now()) + QStringLiteral("]  :")
                                                 + text + QStringLiteral("\r\n"));
        QFile file(path);
        const bool newDay = !file.exists();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write(line);
        file.close();
        // A day's first line is when the files past `logdays` go: the task runner keeps this
        // folder bounded also where no service runs beside it.
        if (newDay)
            datedlogs::removeExpired(folder, day, datedlogs::readKeepDays(settingsPath()));
    } catch (...) {
    }
}

QString taskLogStamp(DayTime at)
{
    const QDate date = at.date();
    const QTime time = at.timeOfDay();
    const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (time.msecsSinceStartOfDay() == 0)
        return day;
    return day + QLatin1Char(' ') + time.toString(QStringLiteral("hh:mm:ss"));
}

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

namespace {

std::unique_ptr<Tconfig>& sharedConfig()
{
    static std::unique_ptr<Tconfig> instance;
    return instance;
}

}  // namespace

Tconfig& Config()
{
    std::unique_ptr<Tconfig>& instance = sharedConfig();
    if (!instance)
        instance = std::make_unique<Tconfig>(AppDirectory().folder());
    return *instance;
}

void SetConfig(std::unique_ptr<Tconfig> config)
{
    sharedConfig() = std::move(config);
}

}  // namespace bathsrv
