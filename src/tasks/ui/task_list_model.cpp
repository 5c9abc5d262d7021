/*
 * Turns task records into what the grid asks for, cell by cell. A cell's column picks an entry of
 * taskGridColumns(), whose field name selects the value in the row's record and whose format
 * decides between text and a check mark. The records are replaced as a whole, never edited through
 * the model.
 */
#include "tasks/ui/task_list_model.h"

#include "tasks/ui/task_grid_columns.h"

#include <QColor>
#include <QDateTime>

namespace bathsrv {

namespace {

// A value that does not convert to a date yields an invalid QDateTime, whose text is empty, so the
// cell stays blank.
QString formatted(const QVariant& value, TaskCellFormat format)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (format) {
    case TaskCellFormat::Time:
        return value.toDateTime().toString(QStringLiteral("hh:mm:ss"));
    case TaskCellFormat::Date:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd"));
    case TaskCellFormat::DateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case TaskCellFormat::Check:
        // The flag is drawn through CheckStateRole; text here would appear beside the mark. It
        // also means that a text search never matches these columns.
        return {};
    case TaskCellFormat::Plain:
        break;
    }
    return value.toString();
}

}  // namespace

TaskListModel::TaskListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TaskListModel::setRecords(const QList<TaskRecord>& records)
{
    // The reset makes views drop their current index and selection, so the caller has to set the
    // current row again afterwards.
    beginResetModel();
    m_records = records;
    endResetModel();
}

int TaskListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows: a valid parent is a cell, and cells have none.
    return parent.isValid() ? 0 : int(m_records.size());
}

int TaskListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(taskGridColumns().size());
}

QColor TaskListModel::highlightColor()
{
    return QColor(0xA6, 0xCA, 0xF0);
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size() || index.column() >= taskGridColumns().size())
        return {};
    const TaskGridColumn& column = taskGridColumns().at(index.column());
    const QVariant value = m_records.at(index.row()).value(column.field);
    switch (role) {
    case Qt::DisplayRole:
        return formatted(value, column.format);
    case Qt::CheckStateRole:
        // A state returned for other columns would make the view draw a check box in them.
        if (column.format != TaskCellFormat::Check)
            return {};
        // A flag that is NULL gives an unchecked box.
        return value.isValid() && value.toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole:
        return column.highlighted ? QVariant(highlightColor()) : QVariant();
    case Qt::TextAlignmentRole:
        if (column.format == TaskCellFormat::Check)
            return int(Qt::AlignCenter);
        return {};
    default:
        return {};
    }
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers fall through to the base class, which returns the section plus one: row 0
    // is titled 1.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < taskGridColumns().size())
        return taskGridColumns().at(section).title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without the user-checkable and editable flags, a click on a check mark selects the row but
    // cannot toggle the value.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace bathsrv
