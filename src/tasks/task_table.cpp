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

qint64 idOf(const TaskRecord& record)
{
    if (!record.id)
        throw Failure(QStringLiteral("The task has no id: it was never saved"));
    return *record.id;
}

// Runs a statement that should touch exactly the one row and returns how many rows it touched,
// counted by the database itself in the same batch.
qint64 rowsTouched(SqlConnection& connection, const QString& statement)
{
    const ResultSet result = connection.query(statement + QStringLiteral(" select @@ROWCOUNT as n"));
    if (result.rows().empty() || result.rows().front().empty())
        return 0;
    return result.rows().front().front().asInteger();
}

}  // namespace

QString TaskTable::rowChangedMessage()
{
    return QStringLiteral("该任务已被删除或已被他人修改，本次修改没有保存，请刷新后重新修改");
}

QString TaskTable::rowGoneMessage()
{
    return QStringLiteral("该任务已被删除，请刷新任务列表");
}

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

QString TaskTable::updateSql(const TaskRecord& stored, const TaskRecord& edited)
{
    const qint64 id = idOf(stored);
    QStringList sets;
    QString where = QStringLiteral(" where id=") + sql::integer(id);
    for (const TaskColumn& c : taskColumns()) {
        if (!isWritten(c))
            continue;
        const QString before = stored.exactSqlLiteral(c.name);
        const QString after = edited.exactSqlLiteral(c.name);
        if (after == before)
            continue;
        sets << c.name + u'=' + after;
        // The column must still hold what was read: otherwise someone else changed it meanwhile,
        // and this edit would silently undo that change.
        where += QStringLiteral(" and ") + c.name
               + (stored.value(c.name).isValid() ? u'=' + before : QStringLiteral(" is null"));
    }
    if (sets.isEmpty())
        return QString();
    return QStringLiteral("update ar_tasklist set ") + sets.join(u',') + where;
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
    records.reserve(qsizetype(result.rows().size()));
    for (const auto& row : result.rows()) {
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
    if (result.rows().empty() || result.rows().front().empty() || result.rows().front().front().isNull())
        throw Failure(QStringLiteral("The database gave no id for the new task"));
    return result.rows().front().front().asInteger();
}

void TaskTable::Update(const TaskRecord& stored, const TaskRecord& edited)
{
    const QString update = updateSql(stored, edited);
    if (update.isEmpty()) {
        const ResultSet row =
            m_connection.query(QStringLiteral("select id from ar_tasklist where id=") + sql::integer(idOf(stored)));
        if (row.rows().empty())
            throw Failure(rowChangedMessage());
        return;
    }
    if (rowsTouched(m_connection, update) == 0)
        throw Failure(rowChangedMessage());
}

void TaskTable::Delete(qint64 id)
{
    if (rowsTouched(m_connection, deleteSql(id)) == 0)
        throw Failure(rowGoneMessage());
}

}  // namespace bathsrv
