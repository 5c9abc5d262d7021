#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace bathsrv::bench {

// `bathsrv --headless` as a user runs it: an embedded database in a folder of its own, the
// service log on (stdout to a file, and ServiceLog/ in the folder), listening on a free UDP port.
class ServiceProcess final {
public:
    explicit ServiceProcess(QString executable) : m_executable(std::move(executable)) {}
    ~ServiceProcess() { stop(); }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Prepares the folder, creates the database and starts the service; false (with the reason
    // on stderr) on failure.
    bool start();
    // Waits until the service answers `request` with something other than "NLOG" (it connects to
    // its database about 11 s after the start); returns that answer, empty when none came.
    std::string waitUntilConnected(const std::string& request, int timeoutMs);
    // SIGTERM, as systemd stops it; the exit code, or -1 when it had to be killed.
    int stop();

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString stdoutPath() const { return m_dir.filePath(QStringLiteral("stdout.log")); }
    QString logFolder() const { return m_dir.filePath(QStringLiteral("ServiceLog")); }

private:
    QString m_executable;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_stopped = false;
};

// Lines holding `needle` in the file at `path`, or in every file of the folder at `path`.
std::uint64_t countLines(const QString& path, const QByteArray& needle);

}  // namespace bathsrv::bench
