#pragma once

#include <QHash>

namespace bathsrv {

// Paces the log lines about refused senders: at most one per sender address per window, so a
// workstation retrying every second (or someone probing) cannot flood the service log.
class DiscoveryRejectionLimiter final {
public:
    static constexpr qint64 kWindowMs = 60'000;
    // Senders remembered at once. When that many distinct senders were logged within one window,
    // further new senders go unlogged until older entries expire: memory and log stay bounded
    // even under datagrams with forged source addresses.
    static constexpr qsizetype kMaxTracked = 4096;

    // Whether a refusal of `sender` (IPv4, host byte order) at monotonic time `nowMs` is to be
    // logged; a true answer starts that sender's window.
    bool shouldLog(quint32 sender, qint64 nowMs);

private:
    void dropExpired(qint64 nowMs);

    QHash<quint32, qint64> m_lastLogged;
};

}  // namespace bathsrv
