/*
 * Works through the task table once per call: connects when no connection is open, reads the rows,
 * and runs the procedures whose slot has come since the row was last looked at, one after another.
 * run() calls ensureConnected() first and runTask() for a due row. Looks and logged problems are
 * kept between calls by task id. Errors go through fail(), which drops a lost connection, so
 * isConnected() has to be asked again after a failed statement.
 */
#include "tasks/task_runner_pass.h"

#include "shared/clock.h"
#include "shared/failure.h"
#include "shared/sql_literal.h"
#include "tasks/procedure_call.h"
#include "tasks/task_record.h"
#include "tasks/task_schedule.h"
#include "tasks/task_table.h"

#include <QElapsedTimer>

#include <set>

namespace bathsrv {

namespace {

QString taskTitle(const TaskRecord& r)
{
    return u'[' + r.taskname.value_or(QString()).trimmed() + u']';
}

QString messageOf(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return failure->message();
    return QString::fromLocal8Bit(error.what());
}

bool connectionLost(const std::exception& error)
{
    const auto* failure = dynamic_cast<const Failure*>(&error);
    return failure && failure->isConnectionLost();
}

}  // namespace

TaskRunnerPass::TaskRunnerPass(Connect connect, const Clock& clock, Log log)
    : m_connect(std::move(connect)), m_clock(clock), m_log(std::move(log))
{
}

TaskRunnerPass::~TaskRunnerPass()
{
    disconnect();
}

QString TaskRunnerPass::markRunningSql(qint64 id, DayTime start)
{
    return QStringLiteral("update ar_tasklist set isrun=1,lastruntime=") + sql::dateTime(start)
         + QStringLiteral(" where id=") + sql::integer(id);
}

QString TaskRunnerPass::markDoneSql(qint64 id)
{
    return QStringLiteral("update ar_tasklist set isrun=0 where id=") + sql::integer(id);
}

QString TaskRunnerPass::clearRunningSql()
{
    return QStringLiteral("update ar_tasklist set isrun=0 where isrun=1");
}

bool TaskRunnerPass::isConnected() const
{
    return m_db.connection && m_db.connection->isOpen();
}

void TaskRunnerPass::disconnect()
{
    if (m_db.connection)
        m_db.connection->close();
    m_db = {};
}

void TaskRunnerPass::logOnce(std::optional<QString>& last, const QString& line)
{
    if (last && *last == line)
        return;
    last = line;
    m_log(line);
}

// With `once` the line is compared with the last one stored there and dropped when equal; without
// it the line is logged every time. A lost connection is closed here, while other errors leave it
// open so that the pass can go on.
void TaskRunnerPass::fail(const QString& prefix, const std::exception& error, std::optional<QString>* once)
{
    const QString line = prefix + messageOf(error);
    if (once)
        logOnce(*once, line);
    else
        m_log(line);
    if (connectionLost(error))
        disconnect();
}

bool TaskRunnerPass::ensureConnected()
{
    if (isConnected())
        return true;
    try {
        m_db = m_connect();
        if (!m_db.connection)
            throw Failure(QStringLiteral("没有数据库连接"));
        m_db.connection->open();
        // A failure here counts as a failed connect, so no task runs on a connection whose
        // left-over flags were not cleared.
        m_db.connection->execute(clearRunningSql());
    } catch (const std::exception& error) {
        disconnect();
        fail(QStringLiteral("连接数据库失败！"), error, &m_connectError);
        return false;
    }
    m_connectError.reset();
    m_readError.reset();
    m_log(QStringLiteral("连接数据库成功"));
    return true;
}

void TaskRunnerPass::run(const std::atomic<bool>& stop)
{
    if (stop || !ensureConnected())
        return;
    // One moment serves the whole pass. A slot that comes while a procedure runs lies after it and
    // is left to the next pass.
    const DayTime now = m_clock.now();
    QList<TaskRecord> records;
    try {
        records = TaskTable(*m_db.connection).SelectAll();
    } catch (const std::exception& error) {
        fail(QStringLiteral("读取任务表失败！"), error, &m_readError);
        return;
    }
    m_readError.reset();

    std::set<qint64> present;
    for (const TaskRecord& record : records) {
        if (!record.id)
            continue;
        const qint64 id = *record.id;
        present.insert(id);

        DayTime since = now;
        const auto seen = m_lastLook.find(id);
        if (seen != m_lastLook.end() && seen->second <= now)
            since = seen->second;
        const bool firstLook = seen == m_lastLook.end();
        // Example: after a look at 10:00:00 and a run that started at 10:00:20 because another
        // task held it up, the next pass counts from 10:00:20, and the slots in between are passed
        // over.
        if (record.lastruntime && *record.lastruntime <= now && (firstLook || *record.lastruntime > since))
            since = *record.lastruntime;
        m_lastLook[id] = now;

        const TaskSchedule schedule(record);
        // Dropping the entry once the schedule is good or inactive lets the same problem be logged
        // again if it returns.
        if (!schedule.isActive() || schedule.problem().isEmpty()) {
            m_problemShown.erase(id);
        } else {
            const auto shown = m_problemShown.find(id);
            if (shown == m_problemShown.end() || shown->second != schedule.problem()) {
                m_problemShown[id] = schedule.problem();
                m_log(QStringLiteral("任务%1不执行: %2").arg(taskTitle(record), schedule.problem()));
            }
            continue;
        }
        if (!schedule.dueSlot(since, now))
            continue;
        // An earlier run in this loop may have taken long or lost the connection, so both are
        // checked anew before a start.
        if (stop || !isConnected())
            break;
        runTask(record);
    }
    // Rows deleted since the last pass: a row that comes back under the same id is new.
    for (auto it = m_lastLook.begin(); it != m_lastLook.end();)
        it = present.count(it->first) ? std::next(it) : m_lastLook.erase(it);
    for (auto it = m_problemShown.begin(); it != m_problemShown.end();)
        it = present.count(it->first) ? std::next(it) : m_problemShown.erase(it);
}

void TaskRunnerPass::runTask(const TaskRecord& record)
{
    const qint64 id = *record.id;
    const QString procedure = record.taskproc.value_or(QString()).trimmed();
    const DayTime start = m_clock.now();
    m_log(QStringLiteral("开始执行任务%1 过程: %2").arg(taskTitle(record), procedure));
    SqlConnection& connection = *m_db.connection;
    try {
        // The row is marked before the procedure starts, so a run cut off midway leaves isrun at 1
        // for clearRunningSql() to find. When marking fails the procedure is not called.
        connection.execute(markRunningSql(id, start));
    } catch (const std::exception& error) {
        fail(QStringLiteral("执行SQL失败"), error);
        return;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    try {
        procedure_call::run(connection, m_db.driver, procedure);
        m_log(QStringLiteral("任务%1执行完成, 用时 %2 秒").arg(taskTitle(record)).arg(double(elapsed.elapsed()) / 1000.0, 0, 'f', 3));
    } catch (const std::exception& error) {
        fail(QStringLiteral("执行SQL失败"), error);
    }

    // fail() may have destroyed the connection, and `connection` then refers to nothing; this
    // return keeps it from being used.
    if (!isConnected())
        return;  // cleared on the next connect
    try {
        connection.execute(markDoneSql(id));
    } catch (const std::exception& error) {
        fail(QStringLiteral("执行SQL失败"), error);
    }
}

}  // namespace bathsrv
