/*
 * Keeps the task rows in memory and moves between Closed, Browse and, while a record is pending,
 * Insert or Edit. append() or edit() fills the pending record, and post() or cancel() empties it
 * and returns to Browse. post() and deleteCurrent() write to the database before they touch the
 * rows in memory, so an error raised there leaves rows, position and state alone.
 */
#include "tasks/ui/task_dataset.h"

#include "shared/failure.h"
#include "tasks/task_table.h"

#include <algorithm>
#include <utility>

namespace bathsrv {

TaskDataset::~TaskDataset()
{
    close();
}

void TaskDataset::requireState(State state, const char* operation) const
{
    if (m_state != state)
        throw Failure(QStringLiteral("任务列表当前不能%1").arg(QString::fromUtf8(operation)));
}

SqlConnection& TaskDataset::connection() const
{
    if (!m_connection)
        throw Failure(QStringLiteral("任务列表没有打开"));
    return *m_connection;
}

void TaskDataset::open(std::unique_ptr<SqlConnection> connection)
{
    // An already open dataset is closed even when the new connection turns out to be null or
    // fails.
    close();
    if (!connection)
        throw Failure(QStringLiteral("任务列表没有打开"));
    try {
        connection->open();
        // The rows go into a local first, so the members stay empty if reading raises. The moves
        // below do not raise, so the handler still owns the connection it closes.
        QList<TaskRecord> rows = TaskTable(*connection).SelectAll();
        m_connection = std::move(connection);
        m_records = std::move(rows);
    } catch (...) {
        connection->close();
        throw;
    }
    m_state = State::Browse;
    m_current = m_records.isEmpty() ? -1 : 0;
}

void TaskDataset::requery()
{
    requireState(State::Browse, "刷新");
    m_records = TaskTable(connection()).SelectAll();
    m_current = m_records.isEmpty() ? -1 : 0;
}

void TaskDataset::refresh()
{
    requireState(State::Browse, "刷新");
    const int keep = m_current;
    m_records = TaskTable(connection()).SelectAll();
    // With position 4 and three rows left, the clamp gives 2; a position of -1 becomes 0 once rows
    // exist.
    m_current = m_records.isEmpty() ? -1 : std::clamp(keep, 0, int(m_records.size()) - 1);
}

void TaskDataset::close()
{
    if (m_connection)
        m_connection->close();
    m_connection.reset();
    m_records.clear();
    m_current = -1;
    m_pending = TaskRecord();
    m_state = State::Closed;
}

void TaskDataset::setCurrentRow(int row)
{
    if (m_state == State::Browse && row >= 0 && row < m_records.size())
        m_current = row;
}

const TaskRecord* TaskDataset::current() const
{
    return m_current >= 0 && m_current < m_records.size() ? &m_records.at(m_current) : nullptr;
}

void TaskDataset::append(TaskRecord initial)
{
    requireState(State::Browse, "新增");
    m_pending = std::move(initial);
    m_pending.id.reset();
    m_state = State::Insert;
}

void TaskDataset::edit()
{
    requireState(State::Browse, "修改");
    if (!current())
        throw Failure(QStringLiteral("没有可修改的任务"));
    m_pending = *current();
    m_state = State::Edit;
}

void TaskDataset::post(const TaskRecord& values)
{
    if (m_state == State::Insert) {
        TaskRecord row = values;
        row.id.reset();
        row.id = TaskTable(connection()).Insert(row);
        m_records.append(row);
        m_current = int(m_records.size()) - 1;
    } else if (m_state == State::Edit) {
        TaskRecord row = values;
        // The row keeps its key, whatever the edited copy says.
        row.id = m_pending.id;
        TaskTable(connection()).Update(m_pending, row);
        // setCurrentRow() does nothing outside Browse, so m_current is still the row that edit()
        // copied.
        m_records[m_current] = row;
    } else {
        throw Failure(QStringLiteral("没有待保存的任务"));
    }
    m_pending = TaskRecord();
    m_state = State::Browse;
}

void TaskDataset::cancel()
{
    if (!isEditing())
        return;
    m_pending = TaskRecord();
    m_state = State::Browse;
}

void TaskDataset::deleteCurrent()
{
    requireState(State::Browse, "删除");
    const TaskRecord* row = current();
    if (!row || !row->id)
        throw Failure(QStringLiteral("没有可删除的任务"));
    // `row` points into m_records, so its id must be used before removeAt().
    TaskTable(connection()).Delete(*row->id);
    m_records.removeAt(m_current);
    // Deleting row 2 of rows 0 to 2 leaves a size of 2 and position 1; deleting the sole row gives
    // -1.
    if (m_current >= m_records.size())
        m_current = int(m_records.size()) - 1;
}

}  // namespace bathsrv
