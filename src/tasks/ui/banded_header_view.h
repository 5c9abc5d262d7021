#pragma once

#include <QHeaderView>

namespace bathsrv {

// A horizontal header in two rows. A title "band|title" draws `title` in the lower row and
// `band` in the upper row, one band across all neighbouring visible sections with the same
// band; a title without "|" fills both rows.
class BandedHeaderView final : public QHeaderView {
    Q_OBJECT
public:
    explicit BandedHeaderView(QWidget* parent = nullptr);

    // The band and the lower title of a header text ("" band when there is none).
    static std::pair<QString, QString> splitTitle(const QString& title);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QString titleOf(int logicalIndex) const;
    // Viewport x-range (left, right edge) of the visible sections around `logicalIndex` that
    // share its band.
    std::pair<int, int> bandExtent(int logicalIndex, const QString& band) const;
    void paintCell(QPainter* painter, const QRect& rect, const QString& text, int logicalIndex) const;
};

}  // namespace bathsrv
