#include "tasks/task_table.h"

#include "db/sql_connection.h"
#include "shared/failure.h"
#include "shared/sql_literal.h"

namespace bathsrv {

namespace {

// The columns the editor writes: all but the identity and the two the task service keeps.
bool isWritten(const TaskColumn& c)
{
    return c.kind != TaskColumnKind::Identity && c.name != u"isrun" && c.name != u"lastruntime";
}

}  // namespace

TaskTable::TaskTable(SqlConnection& connection) : m_connection(connection) {}

QString TaskTable::selectAllSql()
{
    return QStringLiteral("select * from ar_tasklist");
}

QString TaskTable::insertSql(const TaskRecord& record)
{
    QStringList names;
    QStringList values;
    for (const TaskColumn& c : taskColumns()) {
        if (!isWritten(c))
            continue;
        names << c.name;
        values << record.sqlLiteral(c.name);
    }
    return QStringLiteral("insert into ar_tasklist (") + names.join(u',') + QStringLiteral(") values (")
         + values.join(u',') + QStringLiteral(")");
}

QString TaskTable::updateSql(const TaskRecord& record)
{
    if (!record.id)
        throw Failure(QStringLiteral("The task has no id: it was never saved"));
    QStringList sets;
    for (const TaskColumn& c : taskColumns()) {
        if (isWritten(c))
            sets << c.name + u'=' + record.sqlLiteral(c.name);
    }
    return QStringLiteral("update ar_tasklist set ") + sets.join(u',') + QStringLiteral(" where id=")
         + sql::integer(*record.id);
}

QString TaskTable::deleteSql(qint64 id)
{
    return QStringLiteral("delete from ar_tasklist where id=") + sql::integer(id);
}

QList<TaskRecord> TaskTable::SelectAll()
{
    const ResultSet result = m_connection.query(selectAllSql());
    // Columns are found by name, so a table with its columns in another order (or extra ones)
    // reads the same.
    std::vector<std::pair<const TaskColumn*, int>> present;
    for (const TaskColumn& c : taskColumns()) {
        const int index = result.columnIndex(c.name);
        if (index >= 0)
            present.emplace_back(&c, index);
    }
    QList<TaskRecord> records;
    records.reserve(qsizetype(result.rows.size()));
    for (const auto& row : result.rows) {
        TaskRecord record;
        for (const auto& [column, index] : present) {
            if (std::size_t(index) < row.size())
                record.setFromSql(column->name, row[std::size_t(index)]);
        }
        records << record;
    }
    return records;
}

qint64 TaskTable::Insert(const TaskRecord& record)
{
    const ResultSet result = m_connection.query(insertSql(record) + QStringLiteral(" select SCOPE_IDENTITY() as id"));
    if (result.rows.empty() || result.rows.front().empty() || result.rows.front().front().isNull())
        throw Failure(QStringLiteral("The database gave no id for the new task"));
    return result.rows.front().front().asInteger();
}

void TaskTable::Update(const TaskRecord& record)
{
    m_connection.execute(updateSql(record));
}

void TaskTable::Delete(qint64 id)
{
    m_connection.execute(deleteSql(id));
}

}  // namespace bathsrv
