/*
 * Launches a child process, learns its port from the first line it prints, and ends it by closing
 * its stdin. Failures after a successful launch go through stop(), so the child does not outlive
 * them.
 */
#include "child_process.h"

#include <QCoreApplication>

#include <cstdio>

namespace bathsrv::bench {

bool ChildResponder::start(const QString& mode)
{
    return startProgram(QCoreApplication::applicationFilePath(), {mode});
}

bool ChildResponder::startProgram(const QString& program, const QStringList& arguments)
{
    const QString what = (QStringList{program} + arguments).join(u' ');
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10'000)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(what), qPrintable(m_process.errorString()));
        return false;
    }
    // A read may deliver only part of the line, so this waits until a newline is buffered; each
    // wait has its own 10 s limit.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10'000)) {
            std::fprintf(stderr, "%s: no port announced\n", qPrintable(what));
            stop();
            return false;
        }
    }
    bool ok = false;
    const uint port = QString::fromLatin1(m_process.readLine()).trimmed().toUInt(&ok);
    // The range check comes before the narrowing: 70000 would otherwise become 4464 as a quint16.
    if (!ok || port == 0 || port > 65535) {
        std::fprintf(stderr, "%s: bad port line\n", qPrintable(what));
        stop();
        return false;
    }
    m_port = quint16(port);
    return true;
}

void ChildResponder::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5'000)) {
        m_process.kill();
        m_process.waitForFinished(5'000);
    }
}

}  // namespace bathsrv::bench
