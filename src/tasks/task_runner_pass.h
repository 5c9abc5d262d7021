#pragma once

#include "db/connection_settings.h"
#include "db/sql_connection.h"
#include "shared/day_time.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace bathsrv {

class Clock;
struct TaskRecord;

// The database a runner works on: a closed connection and what kind it is.
struct TaskRunnerDatabase {
    std::unique_ptr<SqlConnection> connection;
    DatabaseDriver driver = DatabaseDriver::SqlServer;
};

// One look at ar_tasklist and the runs that are due, on one thread, one task at a time.
//
// Every pass reads the whole table again, so tasks added, edited or deleted while the runner
// runs count from the next pass on. For each task the pass keeps the moment it last looked at
// it and runs the task when a slot of its schedule (TaskSchedule::dueSlot) lies after
// `since` and at or before now, where `since` is:
//  - a task seen before: the later of that moment and lastruntime;
//  - a task seen for the first time (the runner just started, or the row is new): its
//    lastruntime, so one run missed while the runner was down is made up at once; a task
//    that has never run has nothing to make up and waits for its next slot.
// A lastruntime later than now is ignored. When the clock is set back, `since` becomes now:
// the repeated span gives no runs a second time and the runner does not wait for the old
// time to come back; a clock set forward gives one run for the slots it jumped over.
//
// A run: isrun = 1 and lastruntime = the start time, the procedure (procedure_call::run),
// isrun = 0, the last also after a failure. A failure writes "执行SQL失败" + the driver's
// message and the pass goes on with the next task. On every (re)connect the runner clears
// isrun on all rows: a flag still set then was left by a run that was cut off, as one runner
// serves a database.
//
// Log lines go to `log` (task log and stdout in the program). A connection failure, a failed
// read of the table and a schedule that cannot be carried out are logged once, and again only
// when the text changes, so a lasting fault does not fill the log every second.
class TaskRunnerPass final {
public:
    using Connect = std::function<TaskRunnerDatabase()>;  // raises a Failure when not possible
    using Log = std::function<void(const QString&)>;

    // `clock` must outlive this object.
    TaskRunnerPass(Connect connect, const Clock& clock, Log log);
    ~TaskRunnerPass();

    // One pass. `stop` set: no further run is started (the one in progress ends first).
    void run(const std::atomic<bool>& stop);

    bool isConnected() const;
    // Closes the connection; the next pass connects again.
    void disconnect();

    // The texts of the statements a run writes around the procedure.
    static QString markRunningSql(qint64 id, DayTime start);
    static QString markDoneSql(qint64 id);
    static QString clearRunningSql();

private:
    bool ensureConnected();
    void runTask(const TaskRecord& record);
    void logOnce(std::optional<QString>& last, const QString& line);
    void fail(const QString& prefix, const std::exception& error, std::optional<QString>* once = nullptr);

    Connect m_connect;
    const Clock& m_clock;
    Log m_log;
    TaskRunnerDatabase m_db;
    std::map<qint64, DayTime> m_lastLook;     // task id -> moment of the last look
    std::map<qint64, QString> m_problemShown;  // task id -> schedule problem already logged
    std::optional<QString> m_connectError;
    std::optional<QString> m_readError;
};

}  // namespace bathsrv
