#include "host/log/service_log_stdout.h"

#include <cstdio>

namespace bathsrv {

ServiceLogStdout::ServiceLogStdout(QObject* parent) : QObject(parent), m_batch([this] { flush(); }) {}

ServiceLogStdout::~ServiceLogStdout()
{
    flush();
}

void ServiceLogStdout::write(const QString& line) noexcept
{
    try {
        if (m_batch.add(m_stamp.at(m_clock.now()), line))
            flush();
    } catch (...) {
        // A line that cannot be shown is lost; the service goes on.
    }
}

void ServiceLogStdout::flush() noexcept
{
    if (!m_batch.isEmpty()) {
        // A closed or full stdout loses the lines; nothing else may depend on it.
        std::fwrite(m_batch.bytes().constData(), 1, size_t(m_batch.bytes().size()), stdout);
        std::fflush(stdout);
    }
    m_batch.clear();
}

}  // namespace bathsrv
