#include "shared/app_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace bathsrv {

AppDirectory::AppDirectory(const QString& overrideDir)
{
    QString dir = overrideDir;
    if (dir.isEmpty())
        dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    dir = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    m_path = dir;
}

QString AppDirectory::folder() const
{
    return m_path.size() > 1 ? m_path.chopped(1) : m_path;
}

QString AppDirectory::file(const QString& relative) const
{
    if (QDir::isAbsolutePath(relative))
        return QDir::cleanPath(relative);
    return QDir::cleanPath(m_path + relative);
}

}  // namespace bathsrv
