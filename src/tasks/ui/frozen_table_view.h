#pragma once

#include <QTableView>

namespace bathsrv {

// A table whose first `frozenColumns` columns stay in place when it scrolls sideways: a second
// view showing only those columns lies over the left edge of this one, sharing its model and
// selection. Both use a BandedHeaderView. The frozen columns cannot be moved, and no column
// can be moved in among them. Call setModel() once, before showing the view.
class FrozenTableView final : public QTableView {
    Q_OBJECT
public:
    explicit FrozenTableView(int frozenColumns, QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // The overlaid view of the frozen columns (for tests and styling).
    QTableView* frozenView() const { return m_frozen; }
    int frozenColumns() const { return m_frozenColumns; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void changeEvent(QEvent* event) override;

private:
    void syncFrozenColumns();
    void updateFrozenGeometry();
    int frozenWidth() const;
    void keepFrozenInPlace(int logicalIndex, int oldVisualIndex, int newVisualIndex);

    int m_frozenColumns;
    QTableView* m_frozen;
    bool m_movingBack = false;
};

}  // namespace bathsrv
