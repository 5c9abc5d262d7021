/*
 * Shows modal message boxes, or answers them from a process-wide queue filled beforehand. Each
 * show() takes one answer from the front, and once the queue is empty the next call opens a real
 * box. GuiErrorBox takes the same path, so queued answers apply to it too.
 */
#include "shared/ui/message_box.h"

#include <QList>

namespace bathsrv {

namespace {

struct Answers {
    QList<QMessageBox::StandardButton> queued;
    QStringList texts;
};

Answers& answers()
{
    static Answers instance;
    return instance;
}

}  // namespace

QMessageBox::StandardButton MessageBoxes::show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                               const QString& text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    Answers& a = answers();
    if (!a.queued.isEmpty()) {
        a.texts.append(text);
        // Returned as queued, without comparing it to the buttons the box would have offered.
        return a.queued.takeFirst();
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    // NoButton leaves the choice of default to QMessageBox.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void MessageBoxes::queueAnswer(QMessageBox::StandardButton answer)
{
    answers().queued.append(answer);
}

QStringList MessageBoxes::answeredTexts()
{
    return answers().texts;
}

void MessageBoxes::reset()
{
    answers() = Answers();
}

void GuiErrorBox::show(const QString& text, const QString& caption)
{
    MessageBoxes::show(m_parent, QMessageBox::Critical, caption.isEmpty() ? defaultCaption() : caption, text);
}

}  // namespace bathsrv
