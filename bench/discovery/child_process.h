#pragma once

#include <QProcess>
#include <QStringList>

namespace bathsrv::bench {

// A responder started from this program's own executable in one of its child modes, or another
// program that speaks the same way: it prints its port, and ends when its stdin is closed.
class ChildResponder final {
public:
    ChildResponder() = default;
    ~ChildResponder() { stop(); }
    ChildResponder(const ChildResponder&) = delete;
    ChildResponder& operator=(const ChildResponder&) = delete;

    // Starts `mode` and reads the port line; false (with the reason on stderr) on failure.
    bool start(const QString& mode);
    // Starts `program` with `arguments` instead.
    bool startProgram(const QString& program, const QStringList& arguments);
    // Closes the child's stdin and waits for it; kills it (by its own id) if it lingers.
    void stop();

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

}  // namespace bathsrv::bench
