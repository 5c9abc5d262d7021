#include "host/stop/stop_request_watcher.h"

#include "host/stop/stop_signals.h"

#include <QMetaObject>

namespace bathsrv {

namespace {
// How long the watching thread may take to notice that the watcher is going away.
constexpr int kPollMs = 200;
}  // namespace

StopRequestWatcher::StopRequestWatcher(QObject* parent) : QObject(parent), m_watching(stop_signals::install())
{
    if (!m_watching)
        return;
    m_thread = std::thread([this] {
        while (!m_quit.load()) {
            if (stop_signals::wait(kPollMs))
                QMetaObject::invokeMethod(this, &StopRequestWatcher::stopRequested, Qt::QueuedConnection);
        }
    });
}

StopRequestWatcher::~StopRequestWatcher()
{
    m_quit.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

void StopRequestWatcher::acknowledge()
{
    stop_signals::acknowledge();
}

}  // namespace bathsrv
