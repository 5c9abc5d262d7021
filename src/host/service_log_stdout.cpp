#include "host/service_log_stdout.h"

#include <cstdio>

namespace bathsrv {

ServiceLogStdout::ServiceLogStdout(QObject* parent) : QObject(parent)
{
    // Armed by the first line after a write, so a quiet service has no timer running.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ServiceLogStdout::flush);
}

ServiceLogStdout::~ServiceLogStdout()
{
    flush();
}

void ServiceLogStdout::write(const QString& line) noexcept
{
    try {
        appendStampedLine(m_pending, m_stamp.now(), line);
        // The timer cannot fire while the main thread is busy (a long billing pass that logs as
        // it goes), so a line also writes what has waited its time.
        if (m_pending.size() >= kFlushBytes || (m_flushTimer.isActive() && m_waiting.hasExpired(kFlushMs))) {
            flush();
        } else if (!m_flushTimer.isActive()) {
            m_flushTimer.start();
            m_waiting.start();
        }
    } catch (...) {
        // A line that cannot be shown is lost; the service goes on.
    }
}

void ServiceLogStdout::flush() noexcept
{
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return;
    // A closed or full stdout loses the lines; nothing else may depend on it.
    std::fwrite(m_pending.constData(), 1, size_t(m_pending.size()), stdout);
    std::fflush(stdout);
    m_pending.resize(0);
}

}  // namespace bathsrv
