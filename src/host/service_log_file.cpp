#include "host/service_log_file.h"

#include "shared/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace bathsrv {

QString ServiceLogFile::folder() const
{
    return m_appDir.file(QStringLiteral("ServiceLog"));
}

QString ServiceLogFile::pathFor(QDate day) const
{
    return folder() + QLatin1Char('/') + QStringLiteral("log") + day.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".log");
}

QString ServiceLogFile::stampPrefix(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss "));
}

void ServiceLogFile::write(const QString& line) const noexcept
{
    try {
        const QDateTime now = m_clock.now().toDateTime();
        if (!QDir().mkpath(folder()))
            return;
        QFile file(pathFor(now.date()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write((stampPrefix(now) + line).toUtf8() + '\n');
    } catch (...) {
        // Losing a log line is better than stopping the service.
    }
}

}  // namespace bathsrv
