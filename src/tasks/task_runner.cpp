#include "tasks/task_runner.h"

#include "tasks/task_runner_pass.h"


namespace bathsrv {

TaskRunner::TaskRunner(std::unique_ptr<TaskRunnerPass> pass, int tickMs, int stopGraceMs, QObject* parent)
    : QObject(parent), m_pass(std::move(pass)), m_graceMs(stopGraceMs)
{
    m_thread.setObjectName(QStringLiteral("task runner"));
    m_workerContext = new QObject;
    m_workerContext->moveToThread(&m_thread);
    m_tick.setInterval(tickMs);
    connect(&m_tick, &QTimer::timeout, this, &TaskRunner::tick);
    m_grace.setSingleShot(true);
    connect(&m_grace, &QTimer::timeout, this, [this] { finish(false); });
}

TaskRunner::~TaskRunner()
{
    m_stop = true;
    m_tick.stop();
    m_grace.stop();
    m_thread.quit();
    m_thread.wait();
    delete m_workerContext;  // its thread has ended: nothing runs on it any more
    // The pass (and its connection) goes while no thread uses it any more.
    m_pass.reset();
}

void TaskRunner::start()
{
    if (m_thread.isRunning() || m_stopping)
        return;
    m_thread.start();
    m_tick.start();
    tick();
}

void TaskRunner::tick()
{
    if (m_passRunning || m_stopping)
        return;
    m_passRunning = true;
    QMetaObject::invokeMethod(
        m_workerContext,
        [this] {
            m_pass->run(m_stop);
            // The destructor waits for this pass, so the runner is still there to post to; a
            // runner gone by the time the event would arrive takes its posted events with it.
            QMetaObject::invokeMethod(this, &TaskRunner::passDone, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TaskRunner::passDone()
{
    m_passRunning = false;
    ++m_passesDone;
    if (m_stopping)
        finish(true);
}

void TaskRunner::requestStop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_stop = true;
    m_tick.stop();
    if (!m_passRunning)
        finish(true);
    else
        m_grace.start(m_graceMs);
}

void TaskRunner::finish(bool passEnded)
{
    if (m_finished)
        return;
    m_finished = true;
    m_grace.stop();
    Q_EMIT stopped(passEnded);
}

}  // namespace bathsrv
