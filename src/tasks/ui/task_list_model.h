#pragma once

#include "tasks/task_record.h"

#include <QAbstractTableModel>
#include <QList>

namespace bathsrv {

// The task list as a read-only table: one row per task, the columns of taskGridColumns().
// Horizontal titles are the column titles ("band|title"); the vertical header numbers the
// rows from 1. A value the row does not hold (NULL) shows as an empty cell.
class TaskListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TaskListModel(QObject* parent = nullptr);

    // Replaces every row.
    void setRecords(const QList<TaskRecord>& records);
    const QList<TaskRecord>& records() const { return m_records; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The sky blue of the task name and procedure cells.
    static QColor highlightColor();

private:
    QList<TaskRecord> m_records;
};

}  // namespace bathsrv
