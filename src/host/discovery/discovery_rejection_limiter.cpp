/*
 * Decides from one table of last logged times whether a refusal is logged; a false answer leaves
 * that time alone, so a tracked sender refused constantly is still logged about once a minute.
 */
#include "host/discovery/discovery_rejection_limiter.h"

namespace bathsrv {

bool DiscoveryRejectionLimiter::shouldLog(quint32 sender, qint64 nowMs)
{
    if (const auto it = m_lastLogged.constFind(sender); it != m_lastLogged.cend()) {
        if (nowMs - *it < kWindowMs)
            return false;
        m_lastLogged.insert(sender, nowMs);
        return true;
    }
    // Expired entries are swept only once the table is full.
    if (m_lastLogged.size() >= kMaxTracked) {
        dropExpired(nowMs);
        if (m_lastLogged.size() >= kMaxTracked)
            return false;
    }
    m_lastLogged.insert(sender, nowMs);
    return true;
}

void DiscoveryRejectionLimiter::dropExpired(qint64 nowMs)
{
    for (auto it = m_lastLogged.begin(); it != m_lastLogged.end();) {
        if (nowMs - *it >= kWindowMs)
            it = m_lastLogged.erase(it);
        else
            ++it;
    }
}

}  // namespace bathsrv
