#include "host/service_log_file.h"

#include "shared/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace bathsrv {

ServiceLogFile::ServiceLogFile(AppDirectory appDir, const Clock& clock, QObject* parent)
    : QObject(parent),
      m_appDir(std::move(appDir)),
      m_clock(clock),
      m_systemClock(dynamic_cast<const SystemClock*>(&clock) != nullptr)
{
    // Armed by the first line after a write, so a quiet service has no timer running.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ServiceLogFile::flush);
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

QString ServiceLogFile::stampPrefix(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss "));
}

void ServiceLogFile::write(const QString& line) noexcept
{
    try {
        // This PC's local time costs a look at the zone file (a stat) at every reading, which a
        // line per request cannot afford; the system clock's is therefore read once a second.
        const QByteArray& stamp = m_systemClock ? m_stamp.now() : m_stamp.at(m_clock.now());
        // A line of a new day goes to the new day's file: what the old day gathered goes first.
        if (!m_pending.isEmpty() && m_stamp.day() != m_pendingDay)
            flush();
        m_pendingDay = m_stamp.day();
        appendStampedLine(m_pending, stamp, line);
        // The timer cannot fire while the main thread is busy (a long billing pass that logs as
        // it goes), so a line also writes what has waited its time.
        if (m_pending.size() >= kFlushBytes || (m_flushTimer.isActive() && m_waiting.hasExpired(kFlushMs))) {
            flush();
        } else if (!m_flushTimer.isActive()) {
            m_flushTimer.start();
            m_waiting.start();
        }
    } catch (...) {
        // Losing a log line is better than stopping the service.
    }
}

void ServiceLogFile::flush() noexcept
{
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return;
    try {
        QFile file(pathFor(m_pendingDay));
        if (QDir().mkpath(folder()) && file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(m_pending);
    } catch (...) {
    }
    // What could not be written is dropped: keeping it would let a full disk or a missing
    // folder grow the service's memory without bound. The buffer keeps its room for the next lines.
    m_pending.resize(0);
}

}  // namespace bathsrv
