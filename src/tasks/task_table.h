#pragma once

#include "tasks/task_record.h"

#include <QList>
#include <QString>

namespace bathsrv {

class SqlConnection;

// Reads and writes ar_tasklist on a connection the caller opened. Statements are complete
// T-SQL texts with every value as an SQL literal; they run on SQL Server and, through the
// connection's adapter, on the embedded database. Every failure raises a Failure carrying the
// driver's message unchanged.
class TaskTable final {
public:
    // `connection` must outlive this object.
    explicit TaskTable(SqlConnection& connection);

    // "select * from ar_tasklist": every row, in the order the database returns them. A value
    // that does not fit its column's kind reads as NULL rather than failing the list.
    QList<TaskRecord> SelectAll();
    // Inserts every column but id, isrun and lastruntime (left to the database) and returns
    // the id the database assigned.
    qint64 Insert(const TaskRecord& record);
    // Rewrites the row of record.id: every column but id, isrun and lastruntime. Raises when
    // the record has no id.
    void Update(const TaskRecord& record);
    // Deletes the row of that id (no row: nothing happens).
    void Delete(qint64 id);

    // The statement texts, for callers that log or show them.
    static QString selectAllSql();
    static QString insertSql(const TaskRecord& record);
    static QString updateSql(const TaskRecord& record);
    static QString deleteSql(qint64 id);

private:
    SqlConnection& m_connection;
};

}  // namespace bathsrv
