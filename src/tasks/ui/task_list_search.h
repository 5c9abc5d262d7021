#pragma once

#include <QList>
#include <QString>

class QAbstractItemModel;

namespace bathsrv {

// The next row, after `afterRow` and wrapping round to the top, one of whose cells in
// `columns` shows `text` (letter case ignored). `afterRow` -1 starts at the first row; the row
// itself is tried last. -1 when no row matches or `text` is empty.
int findListRow(const QAbstractItemModel& model, const QString& text, int afterRow, const QList<int>& columns);

}  // namespace bathsrv
