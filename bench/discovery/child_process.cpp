#include "child_process.h"

#include <QCoreApplication>

#include <cstdio>

namespace bathsrv::bench {

bool ChildResponder::start(const QString& mode)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QCoreApplication::applicationFilePath(), {mode});
    if (!m_process.waitForStarted(10'000)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(mode), qPrintable(m_process.errorString()));
        return false;
    }
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10'000)) {
            std::fprintf(stderr, "%s: no port announced\n", qPrintable(mode));
            stop();
            return false;
        }
    }
    bool ok = false;
    const uint port = QString::fromLatin1(m_process.readLine()).trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        std::fprintf(stderr, "%s: bad port line\n", qPrintable(mode));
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
