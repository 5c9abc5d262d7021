#include "tasks/task_table.h"

#include "db/sql_connection.h"

namespace bathsrv {

TaskTable::TaskTable(SqlConnection& connection) : m_connection(connection) {}
QList<TaskRecord> TaskTable::SelectAll() { return {}; }
qint64 TaskTable::Insert(const TaskRecord&) { return 0; }
void TaskTable::Update(const TaskRecord&) {}
void TaskTable::Delete(qint64) {}
QString TaskTable::selectAllSql() { return QStringLiteral("select * from ar_tasklist"); }
QString TaskTable::insertSql(const TaskRecord&) { return {}; }
QString TaskTable::updateSql(const TaskRecord&) { return {}; }
QString TaskTable::deleteSql(qint64) { return {}; }

}  // namespace bathsrv
