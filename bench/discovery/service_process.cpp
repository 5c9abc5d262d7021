/*
 * Runs the real service as a child process in a temporary folder and counts matching lines in its
 * logs. Starting writes the ini file, lets a separate init-db run finish, then launches the
 * headless service with the same folder and environment. Callers then poll over UDP until it gives
 * a real answer, and stopping asks politely before it kills.
 */
#include "service_process.h"

#include "load_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUdpSocket>

#include <chrono>
#include <cstdio>

namespace bathsrv::bench {
namespace {

quint16 freeUdpPort()
{
    // The probe's socket closes on return, which releases the port for the service to bind. A
    // result of 0 makes start() fail.
    QUdpSocket probe;
    return probe.bind(QHostAddress(QHostAddress::LocalHost), 0) ? probe.localPort() : quint16(0);
}

std::uint64_t countInFile(const QString& path, const QByteArray& needle)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    std::uint64_t count = 0;
    while (!file.atEnd()) {
        // Counts lines, not occurrences: a line holding the needle twice adds one.
        if (file.readLine().contains(needle))
            ++count;
    }
    return count;
}

}  // namespace

bool ServiceProcess::start()
{
    m_port = freeUdpPort();
    QFile ini(m_dir.filePath(QStringLiteral("system.ini")));
    if (!m_dir.isValid() || m_port == 0 || !ini.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot prepare the service folder\n");
        return false;
    }
    ini.write("[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" + QByteArray::number(m_port) + "\r\n");
    // Closing flushes the settings to disk before init-db, a separate process, reads them.
    ini.close();

    // The slot name joins this program's pid and the chosen port, so pid 4000 with port 5000 gives
    // "bench-discovery-4000-5000" and parallel runs stay apart.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"),
                       QStringLiteral("bench-discovery-%1-%2").arg(QCoreApplication::applicationPid()).arg(m_port));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList base{QStringLiteral("--app-dir"), m_dir.path()};

    QProcess init;
    init.setProcessEnvironment(environment);
    init.setStandardOutputFile(QProcess::nullDevice());
    init.start(m_executable, base + QStringList{QStringLiteral("init-db")});
    if (!init.waitForFinished(120'000) || init.exitCode() != 0) {
        std::fprintf(stderr, "init-db failed\n");
        return false;
    }

    m_process.setProcessEnvironment(environment);
    m_process.setStandardOutputFile(stdoutPath());
    m_process.start(m_executable, base + QStringList{QStringLiteral("--headless")});
    if (!m_process.waitForStarted(10'000)) {
        std::fprintf(stderr, "bathsrv --headless did not start: %s\n", qPrintable(m_process.errorString()));
        return false;
    }
    return true;
}

std::string ServiceProcess::waitUntilConnected(const std::string& request, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end && m_process.state() == QProcess::Running) {
        const std::string answer = askOnce(m_port, request, std::chrono::milliseconds(200));
        if (!answer.empty() && answer != "NLOG")
            return answer;
        // Serves as the pause between questions, yet returns at once if the service exits; it also
        // refreshes the state the loop tests, as no event loop runs here.
        m_process.waitForFinished(300);
    }
    return {};
}

int ServiceProcess::stop()
{
    if (m_stopped || m_process.state() == QProcess::NotRunning)
        return m_stopped ? 0 : m_process.exitCode();
    m_stopped = true;
    m_process.terminate();
    // After a crash the exit code means nothing, so that case gives -1 as well.
    if (m_process.waitForFinished(30'000))
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.kill();
    m_process.waitForFinished(5'000);
    return -1;
}

std::uint64_t countLines(const QString& path, const QByteArray& needle)
{
    // A missing path also goes this way and counts as 0, because the file cannot be opened.
    if (!QFileInfo(path).isDir())
        return countInFile(path, needle);
    std::uint64_t count = 0;
    const QDir folder(path);
    // Takes only the files directly in the folder; subfolders are not searched.
    for (const QString& name : folder.entryList(QDir::Files))
        count += countInFile(folder.filePath(name), needle);
    return count;
}

}  // namespace bathsrv::bench
