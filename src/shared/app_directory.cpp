/*
 * Turns each folder into an absolute, cleaned path ending in "/" when the object is built, so
 * later look-ups only join strings. Without an override the installation record decides where the
 * data folder lies; an override skips the record and serves as both folders.
 */
#include "shared/app_directory.h"

#include "shared/installation_record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace bathsrv {

namespace {

QString withSeparator(const QString& dir)
{
    QString path = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    // cleanPath drops a trailing separator except on a root, so "/" must not gain a second one.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString runningProgramFolder()
{
    // applicationDirPath needs the application object; before that exists the working folder
    // stands in.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

}  // namespace

AppDirectory::AppDirectory(const QString& overrideDir)
{
    if (overrideDir.isEmpty()) {
        *this = forProgramsIn(runningProgramFolder());
        return;
    }
    m_path = withSeparator(overrideDir);
    m_programs = m_path;
}

AppDirectory::AppDirectory(QString path, QString programs) : m_path(std::move(path)), m_programs(std::move(programs)) {}

AppDirectory AppDirectory::forProgramsIn(const QString& programFolder)
{
    const QString programs = withSeparator(programFolder);
    const std::string recorded = recordedDataFolder(QDir::toNativeSeparators(programs).toStdString());
    if (recorded.empty())
        return AppDirectory(programs, programs);
    return AppDirectory(withSeparator(QDir::fromNativeSeparators(QString::fromStdString(recorded))), programs);
}

QString AppDirectory::folder() const
{
    // A bare "/" stays whole, since chopping it would leave an empty path.
    return m_path.size() > 1 ? m_path.chopped(1) : m_path;
}

QString AppDirectory::file(const QString& relative) const
{
    if (QDir::isAbsolutePath(relative))
        return QDir::cleanPath(relative);
    return QDir::cleanPath(m_path + relative);
}

QString AppDirectory::programFile(const QString& relative) const
{
    if (QDir::isAbsolutePath(relative))
        return QDir::cleanPath(relative);
    return QDir::cleanPath(m_programs + QDir::fromNativeSeparators(relative));
}

}  // namespace bathsrv
