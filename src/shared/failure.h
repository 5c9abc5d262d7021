#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace bathsrv {

// What a failure means for the caller. Messages pass through unchanged; the kind is what lets
// the billing pass tell a lost connection (end the pass, reconnect) from a bad statement or a
// bad row (skip that bill, go on).
enum class FailureKind {
    General,
    ConnectionLost,
};

// The one exception type of the system: a message text, shown to people as it stands.
class Failure : public std::exception {
public:
    explicit Failure(QString message, FailureKind kind = FailureKind::General)
        : m_message(std::move(message)), m_kind(kind), m_utf8(m_message.toUtf8()) {}

    const QString& message() const noexcept { return m_message; }
    FailureKind kind() const noexcept { return m_kind; }
    bool isConnectionLost() const noexcept { return m_kind == FailureKind::ConnectionLost; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    FailureKind m_kind;
    QByteArray m_utf8;
};

}  // namespace bathsrv
