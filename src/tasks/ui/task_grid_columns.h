#pragma once

#include <QList>
#include <QString>

namespace bathsrv {

// How the task list shows a value of its column.
enum class TaskCellFormat {
    Plain,     // text or number as stored
    Check,     // flag: a check mark, no text
    Time,      // "hh:mm:ss"
    Date,      // "yyyy-MM-dd"
    DateTime,  // "yyyy-MM-dd hh:mm:ss"
};

// One column of the task list. A title "band|title" puts `band` above `title`; neighbouring
// columns with the same band share it.
struct TaskGridColumn {
    QString field;  // column of ar_tasklist
    QString title;
    int width;      // pixels; 0 = the grid's default width
    bool hidden;
    bool highlighted;  // sky-blue cells
    TaskCellFormat format;
};

// The columns of the task list, in display order (id and taskID have none).
const QList<TaskGridColumn>& taskGridColumns();

// How many leading columns stay in place when the list scrolls sideways.
inline constexpr int kFrozenTaskColumns = 3;

// Pixels of a column whose width is left to the grid.
inline constexpr int kDefaultTaskColumnWidth = 64;

}  // namespace bathsrv
