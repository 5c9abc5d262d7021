#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace bathsrv {

class TaskRunnerPass;

// Runs passes over the task table (TaskRunnerPass) on a worker thread of its own, one pass
// at a time, a pass every tick. The thread that owns this object only keeps time and takes
// stop requests, so a procedure that runs long neither blocks a stop request nor stacks up:
// ticks that come while a pass runs are dropped, and the next tick after it looks again.
class TaskRunner final : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kStopGraceMs = 10'000;

    // The pass is used on the worker thread only, from start() until this object is gone.
    explicit TaskRunner(std::unique_ptr<TaskRunnerPass> pass, int tickMs = kTickMs, int stopGraceMs = kStopGraceMs,
                        QObject* parent = nullptr);
    // Waits for a pass in progress to end (without a time limit), then ends the thread.
    ~TaskRunner() override;

    // Starts the thread and the first pass at once, then one every tick.
    void start();
    // Starts no further pass or run. stopped(true) once the pass in progress has ended (at
    // once when none runs); stopped(false) when it is still running after the grace period.
    // Later calls do nothing.
    void requestStop();

    bool isPassRunning() const { return m_passRunning; }
    int passesDone() const { return m_passesDone; }

Q_SIGNALS:
    void stopped(bool passEnded);

private:
    void tick();
    void passDone();
    void finish(bool passEnded);

    std::unique_ptr<TaskRunnerPass> m_pass;
    QThread m_thread;
    QObject* m_workerContext = nullptr;  // lives on m_thread; runs the passes
    QTimer m_tick;
    QTimer m_grace;
    int m_graceMs;
    std::atomic<bool> m_stop{false};
    bool m_passRunning = false;
    bool m_stopping = false;
    bool m_finished = false;
    int m_passesDone = 0;
};

}  // namespace bathsrv
