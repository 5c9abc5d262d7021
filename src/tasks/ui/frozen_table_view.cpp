/*
 * Keeps the first columns of a table in view by laying a second table view over its left edge.
 * Both views use one model and one selection model. This view leads: its column widths and row
 * heights are copied to the overlay, while the vertical positions follow each other in both
 * directions. Horizontal scrolling stays with this view, and cursor moves and scrollTo are
 * adjusted for the part that the overlay covers.
 */
#include "tasks/ui/frozen_table_view.h"

#include "tasks/ui/banded_header_view.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

namespace bathsrv {

FrozenTableView::FrozenTableView(int frozenColumns, QWidget* parent)
    : QTableView(parent), m_frozenColumns(frozenColumns), m_frozen(new QTableView(this))
{
    // The headers are replaced before the connections below are made, since those attach to the
    // header object present at that moment.
    setHorizontalHeader(new BandedHeaderView(this));
    m_frozen->setHorizontalHeader(new BandedHeaderView(m_frozen));
    m_frozen->setObjectName(QStringLiteral("frozenColumns"));
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->verticalHeader()->hide();
    m_frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The hidden bars still hold a position, which is how the overlay is scrolled vertically.
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setFrameShape(QFrame::NoFrame);
    // Must match this view's mode: the bars exchange raw values, and a value counted in rows would
    // mean something else than one counted in pixels.
    m_frozen->setVerticalScrollMode(ScrollPerPixel);
    // Clicks on the overlay act on this view: both share one selection model, and the
    // overlay forwards its double-clicks.
    connect(m_frozen, &QTableView::doubleClicked, this, &QTableView::doubleClicked);
    // Without this the viewport could cover the overlay.
    viewport()->stackUnder(m_frozen);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (logical < m_frozenColumns) {
            m_frozen->setColumnWidth(logical, size);
            updateFrozenGeometry();
        }
    });
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, &FrozenTableView::keepFrozenInPlace);
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { m_frozen->setRowHeight(logical, size); });
    // The two connections do not loop, because a slider emits valueChanged only when its value
    // really changes.
    connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(),
            &QAbstractSlider::setValue);
}

void FrozenTableView::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    m_frozen->setModel(model);
    // Must follow setModel, which gives the overlay a selection model of its own.
    m_frozen->setSelectionModel(selectionModel());
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &FrozenTableView::syncFrozenColumns);
        connect(model, &QAbstractItemModel::columnsInserted, this, &FrozenTableView::syncFrozenColumns);
    }
    syncFrozenColumns();
}

// Brings the overlay in line with this view's present settings and sizes. It runs after a model is
// set or reset and after columns are inserted, when column numbers may have shifted.
void FrozenTableView::syncFrozenColumns()
{
    if (!model())
        return;
    m_frozen->setSelectionBehavior(selectionBehavior());
    m_frozen->setSelectionMode(selectionMode());
    m_frozen->setEditTriggers(editTriggers());
    const int columns = model()->columnCount();
    for (int column = 0; column < columns; ++column) {
        // With 2 frozen columns out of 5, columns 0 and 1 show and 2 to 4 are hidden.
        m_frozen->setColumnHidden(column, column >= m_frozenColumns);
        if (column < m_frozenColumns)
            m_frozen->setColumnWidth(column, columnWidth(column));
    }
    for (int row = 0; row < model()->rowCount(); ++row)
        m_frozen->setRowHeight(row, rowHeight(row));
    updateFrozenGeometry();
}

// Widths of 80 and 120 give 200; without a model the result is 0.
int FrozenTableView::frozenWidth() const
{
    int width = 0;
    for (int column = 0; column < m_frozenColumns && model() && column < model()->columnCount(); ++column)
        if (!isColumnHidden(column))
            width += columnWidth(column);
    return width;
}

void FrozenTableView::updateFrozenGeometry()
{
    // Equal header heights make the rows of both views start at the same level.
    m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    const int left = (verticalHeader()->isVisible() ? verticalHeader()->width() : 0) + frameWidth();
    // The height covers header and viewport but leaves the horizontal scroll bar free.
    m_frozen->setGeometry(left, frameWidth(), frozenWidth(), viewport()->height() + horizontalHeader()->height());
}

void FrozenTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    updateFrozenGeometry();
}

void FrozenTableView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    // Either change can alter the header's height without a resize event for this view.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateFrozenGeometry();
}

QModelIndex FrozenTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // Moving left onto a column hidden under the overlay scrolls it out from under it.
    if (cursorAction == MoveLeft && current.column() >= m_frozenColumns
        && visualRect(current).topLeft().x() < frozenWidth()) {
        // With the bar at 300, the cell at x 30 and a frozen width of 200, the new value is 130:
        // the content shifts right by 170 and the cell starts at 200, right beside the overlay.
        const int value = horizontalScrollBar()->value() + visualRect(current).topLeft().x() - frozenWidth();
        horizontalScrollBar()->setValue(value);
    }
    return current;
}

void FrozenTableView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (index.column() >= m_frozenColumns) {
        QTableView::scrollTo(index, hint);
        return;
    }
    // A frozen column is always in view sideways: only the row needs scrolling to.
    const int sideways = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    // The base call may have scrolled both ways; this takes back the horizontal part.
    horizontalScrollBar()->setValue(sideways);
}

void FrozenTableView::keepFrozenInPlace(int logicalIndex, int oldVisualIndex, int newVisualIndex)
{
    // The moveSection call below emits sectionMoved again and so re-enters this slot.
    if (m_movingBack)
        return;
    // With 2 frozen columns a move from 4 to 3 stands, while one from 4 to 1 or from 0 to 3 is
    // undone.
    if (oldVisualIndex >= m_frozenColumns && newVisualIndex >= m_frozenColumns)
        return;
    // The overlay shows the first columns as they were; a column moved into or out of that
    // part would be painted under it, so the move is undone.
    m_movingBack = true;
    // The column is looked up by its logical index, which a move does not change.
    horizontalHeader()->moveSection(horizontalHeader()->visualIndex(logicalIndex), oldVisualIndex);
    m_movingBack = false;
}

}  // namespace bathsrv
