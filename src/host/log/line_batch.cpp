/*
 * Collects stamped lines in one buffer and leaves the writing to the owner, who calls clear()
 * afterwards.
 */
#include "host/log/line_batch.h"

#include "host/log/service_log_stamp.h"

namespace bathsrv {

LineBatch::LineBatch(std::function<void()> write)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kFlushMs);
    QObject::connect(&m_timer, &QTimer::timeout, std::move(write));
}

bool LineBatch::add(const QByteArray& stamp, const QString& line)
{
    appendStampedLine(m_pending, stamp, line);
    // A first line that alone reaches kFlushBytes returns true with no timer armed, so the owner
    // must act on it.
    if (m_pending.size() >= kFlushBytes || (m_timer.isActive() && m_waiting.hasExpired(kFlushMs)))
        return true;
    if (!m_timer.isActive()) {
        m_timer.start();
        m_waiting.start();
    }
    return false;
}

void LineBatch::clear()
{
    m_timer.stop();
    m_pending.resize(0);
}

}  // namespace bathsrv
