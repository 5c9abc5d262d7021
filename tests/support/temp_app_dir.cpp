/*
 * Writes and reads files inside a temporary application directory, including the settings file
 * that selects SQLite.
 */
#include "support/temp_app_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bathsrv::test {

TempAppDir::TempAppDir() = default;

void TempAppDir::write(const QString& name, const QByteArray& bytes) const
{
    const QString path = file(name);
    // QFile does not create missing folders, so a name such as "a/b.txt" needs "a" made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TempAppDir::read(const QString& name) const
{
    QFile f(file(name));
    // A file that cannot be opened gives the same empty array as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TempAppDir::writeSqliteSettings(const QString& database) const
{
    write(QStringLiteral("system.ini"),
          "[SETTING]\r\ndriver=sqlite\r\ndatabase=" + database.toUtf8() + "\r\n");
}

}  // namespace bathsrv::test
