/*
 * Searches a model's display texts row by row in a ring, so repeated calls step through all
 * matching rows.
 */
#include "tasks/ui/task_list_search.h"

#include <QAbstractItemModel>

namespace bathsrv {

int findListRow(const QAbstractItemModel& model, const QString& text, int afterRow, const QList<int>& columns)
{
    const int rows = model.rowCount();
    if (text.isEmpty() || rows == 0)
        return -1;
    // With 5 rows and `afterRow` 3 the order is 4, 0, 1, 2, 3.
    const int start = afterRow < 0 || afterRow >= rows ? 0 : afterRow + 1;
    for (int step = 0; step < rows; ++step) {
        const int row = (start + step) % rows;
        for (int column : columns) {
            if (model.data(model.index(row, column)).toString().contains(text, Qt::CaseInsensitive))
                return row;
        }
    }
    return -1;
}

}  // namespace bathsrv
