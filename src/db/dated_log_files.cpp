/*
 * Reads how long daily logs are kept, takes a day from a log's name and deletes the files that are
 * too old, judging age by name alone.
 */
#include "db/dated_log_files.h"

#include "db/profile_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bathsrv::datedlogs {

int readKeepDays(const QString& iniPath)
{
    const QString text = profile::readString(iniPath, QStringLiteral("SETTING"), QStringLiteral("logdays"), QString());
    bool ok = false;
    const int days = text.trimmed().toInt(&ok);
    return ok && days >= 0 ? days : kDefaultKeepDays;
}

std::optional<QDate> dayOfName(const QString& fileName)
{
    // "log" + 8 digits + ".log"
    if (fileName.size() != 15 || !fileName.startsWith(QLatin1String("log")) || !fileName.endsWith(QLatin1String(".log")))
        return std::nullopt;
    const QStringView digits = QStringView(fileName).mid(3, 8);
    // Checked by hand because toInt() would also accept a sign or spaces, as in "+123".
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const QDate day(digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
    if (!day.isValid())
        return std::nullopt;
    return day;
}

QStringList removeExpired(const QString& folder, QDate today, int keepDays)
{
    QStringList removed;
    if (keepDays <= 0 || !today.isValid())
        return removed;
    // The limit day itself is kept: on 31 March with keepDays 30 it is 1 March, and the last file
    // of February goes.
    const QDate oldestKept = today.addDays(-keepDays);
    const QDir dir(folder);
    // Files only (a folder that happens to carry such a name stays), and no links: a link is not
    // a log file this system wrote.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        const std::optional<QDate> day = dayOfName(entry.fileName());
        // A file that cannot be removed is left out of the result and the loop goes on.
        if (day && *day < oldestKept && QFile::remove(entry.filePath()))
            removed.append(entry.fileName());
    }
    return removed;
}

}  // namespace bathsrv::datedlogs
