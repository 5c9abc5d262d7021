/*
 * Sets up the grid over the task list model and keeps its current row in step with the owner of
 * the page. Rows come in through showRecords, which moves the current row silently; moves by the
 * user or by the search go out as currentRowChanged. The search reads the model's display texts in
 * the visible columns and continues from the current row.
 */
#include "tasks/ui/task_list_page.h"

#include "shared/ui/message_box.h"
#include "tasks/ui/frozen_table_view.h"
#include "tasks/ui/task_grid_columns.h"
#include "tasks/ui/task_list_model.h"
#include "tasks/ui/task_list_search.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace bathsrv {

namespace {

// Room the item delegate takes around a cell's text, in pixels.
constexpr int kCellMargins = 10;

// A date or a time cut short reads as another one: such a column is at least as wide as its
// whole text in the grid's font, with the cell's margins.
int columnWidth(const TaskGridColumn& column, const QFontMetrics& metrics)
{
    // The configured width is a minimum for dates and times: with 65 configured and a sample text
    // of 70 pixels, the result is 70 + 10 = 80.
    const int width = column.width > 0 ? column.width : kDefaultTaskColumnWidth;
    if (column.format == TaskCellFormat::Date)
        return std::max(width, metrics.horizontalAdvance(QStringLiteral("2099-12-31")) + kCellMargins);
    if (column.format == TaskCellFormat::Time)
        return std::max(width, metrics.horizontalAdvance(QStringLiteral("23:59:59")) + kCellMargins);
    return width;
}

}  // namespace

TaskListPage::TaskListPage(const QFont& font, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet1"));
    setFont(font);
    m_model = new TaskListModel(this);
    m_grid = new FrozenTableView(kFrozenTaskColumns);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    // The model has to be set before the widths, the hidden columns and the selectionModel()
    // connection below: without it there are no columns to size, and setModel installs a new
    // selection model, which would leave an earlier connection on the old one.
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Moving a section changes only its visual position; the column numbers used here and in the
    // search stay those of taskGridColumns().
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->horizontalHeader()->setDefaultSectionSize(kDefaultTaskColumnWidth);
    m_grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 8);
    const auto& columns = taskGridColumns();
    const QFontMetrics metrics(font);
    for (int column = 0; column < columns.size(); ++column) {
        m_grid->setColumnWidth(column, columnWidth(columns.at(column), metrics));
        m_grid->setColumnHidden(column, columns.at(column).hidden);
    }
    connect(m_grid, &QTableView::doubleClicked, this, &TaskListPage::doubleClicked);
    auto* find = new QShortcut(QKeySequence::Find, m_grid);
    // Ctrl+F works only while the grid or one of its child widgets has the focus.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, &TaskListPage::search);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Rows set by showRecords are not reported, otherwise the owner would take its own
                // update for a move by the user.
                if (!m_syncing)
                    Q_EMIT currentRowChanged(current.isValid() ? current.row() : -1);
            });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The grid was created without a parent; adding it to the layout makes the page its owner.
    layout->addWidget(m_grid);
}

void TaskListPage::showRecords(const QList<TaskRecord>& records, int currentRow)
{
    // The flag must cover both the reset and the new current index, and be cleared last. With
    // `currentRow` -1 the reset alone leaves no row current.
    m_syncing = true;
    m_model->setRecords(records);
    if (currentRow >= 0)
        m_grid->setCurrentIndex(m_model->index(currentRow, 0));
    m_syncing = false;
}

void TaskListPage::search()
{
    if (!m_searchEnabled)
        return;
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("查找"), QStringLiteral("查找内容"),
                                               QLineEdit::Normal, m_lastSearch, &ok);
    // Cancelling or entering nothing keeps the previous search text as the next suggestion.
    if (!ok || text.isEmpty())
        return;
    m_lastSearch = text;
    QList<int> columns;
    // Hidden columns are left out, so a hit is always in a column the user can scroll to.
    for (int column = 0; column < m_model->columnCount(); ++column)
        if (!m_grid->isColumnHidden(column))
            columns.append(column);
    const int current = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
    const int row = findListRow(*m_model, text, current, columns);
    if (row < 0) {
        MessageBoxes::show(this, QMessageBox::Information, QStringLiteral("后台服务程序"),
                           QStringLiteral("没有找到“%1”").arg(text));
        return;
    }
    // `m_syncing` is false here, so the move is reported like a click. If the only match is the
    // current row, the row does not change and nothing is emitted.
    m_grid->setCurrentIndex(m_model->index(row, 0));
}

}  // namespace bathsrv
