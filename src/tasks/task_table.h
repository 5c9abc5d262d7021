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
    // Saves an edit of a row read before: writes the columns in which `edited` differs from
    // `stored` (never id, isrun or lastruntime) into the row of stored.id, on condition that
    // those columns still hold the values of `stored`. Columns the user left alone are not
    // written at all, so they keep exactly what the database holds. Raises, writing nothing,
    // when the row is gone or someone else changed one of those columns since it was read;
    // with no column changed nothing is written, and a row that is gone still raises.
    void Update(const TaskRecord& stored, const TaskRecord& edited);
    // Deletes the row of that id. Raises when there is no such row (someone else deleted it).
    void Delete(qint64 id);

    // The statement texts, for callers that log or show them. updateSql is empty when no
    // written column differs; both raise when `stored` has no id.
    static QString selectAllSql();
    static QString insertSql(const TaskRecord& record);
    static QString updateSql(const TaskRecord& stored, const TaskRecord& edited);
    static QString deleteSql(qint64 id);

    // The texts of the failures of Update and Delete when the row is not there as read.
    static QString rowChangedMessage();
    static QString rowGoneMessage();

private:
    SqlConnection& m_connection;
};

}  // namespace bathsrv
