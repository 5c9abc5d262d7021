#pragma once

#include "tasks/task_record.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

namespace bathsrv {

class FrozenTableView;
class TaskListModel;

// The "任务列表" page: the read-only grid DBGridEh1 over the tasks, one whole row selected, its
// first columns fixed when it scrolls sideways, columns the user may resize and move, and a
// search (Ctrl+F) that moves to the next task showing a text.
class TaskListPage final : public QWidget {
    Q_OBJECT
public:
    // The column widths are fitted to `font`, which the page takes as its own.
    explicit TaskListPage(const QFont& font, QWidget* parent = nullptr);

    // Shows these tasks with `currentRow` (-1: none) as the current one; currentRowChanged is
    // not emitted for it.
    void showRecords(const QList<TaskRecord>& records, int currentRow);
    // Whether Ctrl+F searches: only while a list is open and no task is being edited.
    void setSearchEnabled(bool enabled) { m_searchEnabled = enabled; }

    FrozenTableView* grid() const { return m_grid; }

Q_SIGNALS:
    // The user moved to another row (-1: none).
    void currentRowChanged(int row);
    void doubleClicked();

private:
    // Asks for a text and moves to the next task that shows it.
    void search();

    TaskListModel* m_model = nullptr;
    FrozenTableView* m_grid = nullptr;
    bool m_syncing = false;
    bool m_searchEnabled = false;
    QString m_lastSearch;
};

}  // namespace bathsrv
