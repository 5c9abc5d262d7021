#pragma once

#include "db/sql_connection.h"
#include "tasks/task_record.h"

#include <QList>

#include <memory>

namespace bathsrv {

// The editor's view of ar_tasklist: its own connection, every row read into memory, a current
// row, and at most one pending record (a new one, or a changed copy of the current one) that
// becomes a row only when posted. Operations that reach the database raise the Failure the
// connection raises and leave the dataset as it was.
class TaskDataset final {
public:
    enum class State { Closed, Browse, Insert, Edit };

    TaskDataset() = default;
    ~TaskDataset();
    TaskDataset(const TaskDataset&) = delete;
    TaskDataset& operator=(const TaskDataset&) = delete;

    // Takes the connection, opens it and reads every task; the first row becomes current.
    // On failure the connection is closed and dropped and the dataset stays closed.
    void open(std::unique_ptr<SqlConnection> connection);
    // Reads every task again; the first row becomes current. Requires Browse.
    void requery();
    // Reads every task again, keeping the current position (moved back when the list got
    // shorter). Requires Browse.
    void refresh();
    // Drops the pending record and the rows and closes the connection. Never raises.
    void close();

    bool isOpen() const { return m_state != State::Closed; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Insert || m_state == State::Edit; }

    const QList<TaskRecord>& records() const { return m_records; }
    // -1 when the list is closed or empty.
    int currentRow() const { return m_current; }
    // Ignored outside Browse and for rows that do not exist.
    void setCurrentRow(int row);
    // nullptr when there is no current row.
    const TaskRecord* current() const;

    // Starts a new record with those values. Requires Browse.
    void append(TaskRecord initial);
    // Starts changing a copy of the current row. Requires Browse and a current row.
    void edit();
    const TaskRecord& pending() const { return m_pending; }

    // Writes `values` as the pending record: a new row (Insert, which gives it its id and
    // makes it the last and current row) or, for Edit, the columns that differ from the row as
    // it was read (a row deleted or changed by someone else in the meantime is a failure).
    // Back in Browse on success; on failure the state and the pending record stay as they were.
    void post(const TaskRecord& values);
    // Drops the pending record; back in Browse. Nothing happens outside the editing states.
    void cancel();
    // Deletes the current row from the table and from the list; the row after it (or the new
    // last one) becomes current. Requires Browse and a current row; a row that someone else
    // deleted already is a failure, and the list stays as it was.
    void deleteCurrent();

private:
    void requireState(State state, const char* operation) const;
    SqlConnection& connection() const;

    std::unique_ptr<SqlConnection> m_connection;
    QList<TaskRecord> m_records;
    int m_current = -1;
    State m_state = State::Closed;
    TaskRecord m_pending;
};

}  // namespace bathsrv
