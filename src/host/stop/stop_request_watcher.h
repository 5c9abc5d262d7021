#pragma once

#include <QObject>

#include <atomic>
#include <thread>

namespace bathsrv {

// Turns the system's stop requests (see stop_signals.h) into a signal on the thread that owns
// this object, so the close work runs in the event loop and never in a signal handler.
class StopRequestWatcher final : public QObject {
    Q_OBJECT
public:
    // Installs the handlers and starts watching.
    explicit StopRequestWatcher(QObject* parent = nullptr);
    ~StopRequestWatcher() override;

    // False when the handlers could not be installed: stopRequested never comes.
    bool isWatching() const { return m_watching; }

    // Tells the system the close work is done (needed on Windows before a console close ends
    // the process).
    static void acknowledge();

Q_SIGNALS:
    void stopRequested();

private:
    std::atomic<bool> m_quit{false};
    bool m_watching = false;
    std::thread m_thread;
};

}  // namespace bathsrv
