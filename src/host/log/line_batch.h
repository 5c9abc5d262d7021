#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <functional>

namespace bathsrv {

// Stamped log lines gathered for one write: the service log's file and stdout each keep one, so
// that a busy endpoint pays one write per batch instead of one per line. The owner's `write` is
// called by a timer kFlushMs after the first gathered line; add() says when the batch is due
// sooner (kFlushBytes gathered, or the timer could not fire because the main thread was busy).
class LineBatch final {
public:
    static constexpr int kFlushMs = 250;
    static constexpr qsizetype kFlushBytes = 64 * 1024;

    explicit LineBatch(std::function<void()> write);

    // Appends one stamped line; true when the owner should write the batch now.
    bool add(const QByteArray& stamp, const QString& line);
    const QByteArray& bytes() const { return m_pending; }
    bool isEmpty() const { return m_pending.isEmpty(); }
    // Forgets what was gathered (written or dropped) and disarms the timer; the buffer keeps its room.
    void clear();

private:
    QByteArray m_pending;
    QTimer m_timer;           // armed by the first line after a write: a quiet service has none running
    QElapsedTimer m_waiting;  // since the first line that has not been written
};

}  // namespace bathsrv
