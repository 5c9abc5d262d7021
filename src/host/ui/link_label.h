#pragma once

#include <QLabel>

namespace bathsrv {

// A label that reads as a web link (blue, underlined, pointing-hand cursor) and reports a
// left click. Its text stays plain, so the caption is exactly what it shows.
class LinkLabel final : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace bathsrv
