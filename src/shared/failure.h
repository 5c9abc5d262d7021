#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace bathsrv {

// What a failure means for the caller, as the database driver reported it (never read from the
// message, which passes through unchanged). It lets the billing pass tell a lost connection (end
// the pass, reconnect) from a database that was busy (end the pass, try again shortly on the same
// connection) and from a bad statement or a bad row (skip that bill, go on).
enum class FailureKind {
    General,
    // The connection itself is gone: nothing more can run on it.
    ConnectionLost,
    // The statement did not finish in time: a lock wait or statement time-out, a deadlock
    // victim, a locked SQLite file. The connection is still usable; the same work may succeed
    // when tried again.
    Busy,
};

// The one exception type of the system: a message text, shown to people as it stands.
class Failure : public std::exception {
public:
    explicit Failure(QString message, FailureKind kind = FailureKind::General)
        : m_message(std::move(message)), m_kind(kind), m_utf8(m_message.toUtf8()) {}

    const QString& message() const noexcept { return m_message; }
    FailureKind kind() const noexcept { return m_kind; }
    bool isConnectionLost() const noexcept { return m_kind == FailureKind::ConnectionLost; }
    bool isBusy() const noexcept { return m_kind == FailureKind::Busy; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    FailureKind m_kind;
    QByteArray m_utf8;
};

}  // namespace bathsrv
