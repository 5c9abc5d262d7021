/*
 * Paints a horizontal header whose titles may carry a band in front of a "|". paintSection takes
 * the title from the model and splits it: without a band one cell fills the section, otherwise the
 * title gets the lower half and the band the upper. bandExtent finds how far the band reaches at
 * each painting, so no layout is stored that could become stale.
 */
#include "tasks/ui/banded_header_view.h"

#include <QAbstractItemModel>
#include <QPainter>
#include <QStyleOptionHeader>

namespace bathsrv {

BandedHeaderView::BandedHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setDefaultAlignment(Qt::AlignCenter);
}

// Splits at the first bar only: "a|b|c" gives "a" and "b|c".
std::pair<QString, QString> BandedHeaderView::splitTitle(const QString& title)
{
    const qsizetype bar = title.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {QString(), title};
    return {title.left(bar), title.mid(bar + 1)};
}

QSize BandedHeaderView::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    const int row = fontMetrics().height() + 8;
    // With a font height of 16 a row is 24, so the header is at least 48 high.
    size.setHeight(std::max(size.height(), 2 * row));
    return size;
}

QString BandedHeaderView::titleOf(int logicalIndex) const
{
    if (!model())
        return {};
    return model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
}

std::pair<int, int> BandedHeaderView::bandExtent(int logicalIndex, const QString& band) const
{
    const int visual = visualIndex(logicalIndex);
    int left = sectionViewportPosition(logicalIndex);
    int right = left + sectionSize(logicalIndex);
    // Walks in visual order, as the user sees the sections. Hidden ones are passed over without
    // ending the band; the first visible one with another band ends it.
    for (int v = visual - 1; v >= 0; --v) {
        const int other = this->logicalIndex(v);
        if (isSectionHidden(other))
            continue;
        if (splitTitle(titleOf(other)).first != band)
            break;
        left = sectionViewportPosition(other);
    }
    for (int v = visual + 1; v < count(); ++v) {
        const int other = this->logicalIndex(v);
        if (isSectionHidden(other))
            continue;
        if (splitTitle(titleOf(other)).first != band)
            break;
        right = sectionViewportPosition(other) + sectionSize(other);
    }
    return {left, right};
}

void BandedHeaderView::paintCell(QPainter* painter, const QRect& rect, const QString& text, int logicalIndex) const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    option.text = text;
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::Middle;
    option.state |= QStyle::State_Enabled;
    option.sortIndicator = QStyleOptionHeader::None;
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
}

void BandedHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    const auto [band, title] = splitTitle(titleOf(logicalIndex));
    if (band.isEmpty()) {
        paintCell(painter, rect, title, logicalIndex);
        return;
    }
    const int upperHeight = rect.height() / 2;
    // The lower cell takes the odd pixel: a height of 49 splits into 24 and 25, leaving no gap.
    const QRect lower(rect.left(), rect.top() + upperHeight, rect.width(), rect.height() - upperHeight);
    paintCell(painter, lower, title, logicalIndex);

    // Each section paints its own slice of the band, with the text centred over the whole
    // band, so that slices painted at different times (scrolling, a resized neighbour) join up.
    const auto [left, right] = bandExtent(logicalIndex, band);
    // Two sections of width 60 at 100 and 160 both get a cell from 100 to 220.
    const QRect upper(left, rect.top(), right - left, upperHeight);
    // Keeps the clip below from affecting what the painter draws next.
    painter->save();
    painter->setClipRect(QRect(rect.left(), rect.top(), rect.width(), upperHeight));
    paintCell(painter, upper, band, logicalIndex);
    painter->restore();
}

}  // namespace bathsrv
