#include "host/log/service_log_file.h"

#include "shared/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace bathsrv {

ServiceLogFile::ServiceLogFile(AppDirectory appDir, const Clock& clock, QObject* parent)
    : QObject(parent),
      m_appDir(std::move(appDir)),
      m_clock(clock),
      m_batch([this] { flush(); })
{
}

ServiceLogFile::~ServiceLogFile()
{
    flush();
}

QString ServiceLogFile::folder() const
{
    return m_appDir.file(QStringLiteral("ServiceLog"));
}

QString ServiceLogFile::pathFor(QDate day) const
{
    return folder() + QLatin1Char('/') + QStringLiteral("log") + day.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".log");
}

void ServiceLogFile::write(const QString& line) noexcept
{
    try {
        const QByteArray& stamp = m_stamp.at(m_clock.now());
        // A line of a new day goes to the new day's file: what the old day gathered goes first.
        if (!m_batch.isEmpty() && m_stamp.day() != m_pendingDay)
            flush();
        m_pendingDay = m_stamp.day();
        if (m_batch.add(stamp, line))
            flush();
    } catch (...) {
        // Losing a log line is better than stopping the service.
    }
}

void ServiceLogFile::flush() noexcept
{
    if (m_batch.isEmpty()) {
        m_batch.clear();
        return;
    }
    try {
        QFile file(pathFor(m_pendingDay));
        if (QDir().mkpath(folder()) && file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(m_batch.bytes());
    } catch (...) {
    }
    // What could not be written is dropped: keeping it would let a full disk or a missing
    // folder grow the service's memory without bound.
    m_batch.clear();
}

}  // namespace bathsrv
