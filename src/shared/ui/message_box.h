#pragma once

#include "shared/error_box.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace bathsrv {

// Every modal message box of the program goes through here, so that tests can answer them.
// With an answer queued, the box is not shown: its text is recorded and the queued answer
// returned at once. Without one, a real modal box runs (its nested event loop keeps the
// service's timers and sockets served).
class MessageBoxes final {
public:
    static QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Tests: the next box answers `answer`; answers queue up in order.
    static void queueAnswer(QMessageBox::StandardButton answer);
    // Tests: every box answered from the queue (and only those) records its text here.
    static QStringList answeredTexts();
    // Tests: forgets queued answers and recorded texts.
    static void reset();
};

// The error box of the tray program: critical icon, one OK button, caption "错误" when none
// is given.
class GuiErrorBox final : public ErrorBox {
public:
    explicit GuiErrorBox(QWidget* parent = nullptr) : m_parent(parent) {}
    void show(const QString& text, const QString& caption = {}) override;

private:
    QWidget* m_parent;
};

}  // namespace bathsrv
