/*
 * Shows a dialog with two tabs, each a small form above a read-only result box. A button press, or
 * Enter in the bill code field, runs a slot that checks the one required input, hands the values
 * to the desk and replaces the box's content with the returned text. The window does no billing
 * itself and keeps no result beyond what the boxes show. The plan list is loaded at the end of
 * construction and again whenever reloadPlans() is called.
 */
#include "billing/trial/ui/bill_trial_window.h"

#include "billing/trial/trial_desk.h"
#include "shared/day_time.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace bathsrv {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QDateTimeEdit* timeEdit(const QDateTime& value, QWidget* parent)
{
    auto* edit = new QDateTimeEdit(value, parent);
    edit->setDisplayFormat(kTimeFormat);
    edit->setCalendarPopup(true);
    return edit;
}

// Without wrapping, each report line stays on one row and long ones scroll sideways.
QPlainTextEdit* resultBox(QWidget* parent)
{
    auto* box = new QPlainTextEdit(parent);
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    return box;
}

// Turns the value of a time field into the type the desk's methods take.
DayTime dayTimeOf(const QDateTimeEdit& edit)
{
    return DayTime::fromDateTime(edit.dateTime());
}

}  // namespace

// Both pages must be built before reloadPlans(), which uses the plan list and the try result box
// they create. The desk is held by reference, so it has to outlive the window. The widgets need no
// delete: their Qt parents own them.
BillTrialWindow::BillTrialWindow(const TrialDesk& desk, QWidget* parent) : QDialog(parent), m_desk(desk)
{
    setObjectName(QStringLiteral("BillTrialWindow"));
    setWindowTitle(QStringLiteral("计费试算"));
    resize(820, 520);
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(buildPreviewPage(), QStringLiteral("账单预览"));
    m_tabs->addTab(buildPlanPage(), QStringLiteral("方案试算"));
    auto* note = new QLabel(QStringLiteral("试算只读取数据库，不写入任何计费明细。"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(note);
    reloadPlans();
}

QWidget* BillTrialWindow::buildPreviewPage()
{
    auto* page = new QWidget(this);
    m_billCode = new QLineEdit(page);
    m_billCode->setObjectName(QStringLiteral("billCode"));
    m_billCode->setPlaceholderText(QStringLiteral("账单号"));
    m_previewAt = timeEdit(QDateTime::currentDateTime(), page);
    m_previewAt->setObjectName(QStringLiteral("previewAt"));
    m_previewButton = new QPushButton(QStringLiteral("预览"), page);
    m_previewButton->setObjectName(QStringLiteral("previewButton"));
    m_previewButton->setDefault(true);
    m_previewResult = resultBox(page);
    m_previewResult->setObjectName(QStringLiteral("previewResult"));

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("账单号"), page));
    row->addWidget(m_billCode, 1);
    row->addWidget(new QLabel(QStringLiteral("计费时刻"), page));
    row->addWidget(m_previewAt);
    row->addWidget(m_previewButton);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(row);
    layout->addWidget(m_previewResult, 1);
    connect(m_previewButton, &QPushButton::clicked, this, &BillTrialWindow::runPreview);
    connect(m_billCode, &QLineEdit::returnPressed, this, &BillTrialWindow::runPreview);
    return page;
}

QWidget* BillTrialWindow::buildPlanPage()
{
    auto* page = new QWidget(this);
    const QDateTime now = QDateTime::currentDateTime();
    // Starts at the full hour and ends three hours later: opened at 14:37, the form offers 14:00
    // to 17:00.
    const QDateTime start(now.date(), QTime(now.time().hour(), 0));
    m_plan = new QComboBox(page);
    m_plan->setObjectName(QStringLiteral("plan"));
    m_plan->setMinimumWidth(160);
    m_from = timeEdit(start, page);
    m_from->setObjectName(QStringLiteral("from"));
    m_to = timeEdit(start.addSecs(3 * 3600), page);
    m_to->setObjectName(QStringLiteral("to"));
    m_room = new QLineEdit(page);
    m_room->setObjectName(QStringLiteral("room"));
    m_room->setPlaceholderText(QStringLiteral("可不填"));
    m_tryButton = new QPushButton(QStringLiteral("试算"), page);
    m_tryButton->setObjectName(QStringLiteral("tryButton"));
    m_tryResult = resultBox(page);
    m_tryResult->setObjectName(QStringLiteral("tryResult"));

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("计费方案"), page));
    row->addWidget(m_plan);
    row->addWidget(new QLabel(QStringLiteral("房间"), page));
    row->addWidget(m_room, 1);
    auto* times = new QHBoxLayout;
    times->addWidget(new QLabel(QStringLiteral("开始"), page));
    times->addWidget(m_from);
    times->addWidget(new QLabel(QStringLiteral("结账"), page));
    times->addWidget(m_to);
    times->addStretch(1);
    times->addWidget(m_tryButton);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(row);
    layout->addLayout(times);
    layout->addWidget(m_tryResult, 1);
    connect(m_tryButton, &QPushButton::clicked, this, &BillTrialWindow::runTrial);
    return page;
}

// Refills the list but keeps the user's choice by name, since its position may have changed. If
// that plan is gone, the box stays on the entry it selects by itself after being filled. On the
// first call nothing is chosen yet.
void BillTrialWindow::reloadPlans()
{
    const QString chosen = m_plan->currentText();
    QString error;
    const QStringList names = m_desk.planNames(&error);
    m_plan->clear();
    m_plan->addItems(names);
    if (const int index = m_plan->findText(chosen); index >= 0)
        m_plan->setCurrentIndex(index);
    // The error goes to the plan tab's result box, replacing an earlier trial result there;
    // without an error that result stays.
    if (!error.isEmpty())
        m_tryResult->setPlainText(QStringLiteral("读取计费方案失败: ") + error);
}

void BillTrialWindow::runPreview()
{
    // Spaces around a typed or pasted code are dropped, and a blank one ends here with a hint
    // instead of reaching the desk.
    const QString code = m_billCode->text().trimmed();
    if (code.isEmpty()) {
        m_previewResult->setPlainText(QStringLiteral("请输入账单号"));
        return;
    }
    m_previewResult->setPlainText(m_desk.preview(code, dayTimeOf(*m_previewAt)));
}

void BillTrialWindow::runTrial()
{
    // The text is empty when no plan could be loaded. The room, in contrast, may be left blank and
    // is passed on as typed.
    if (m_plan->currentText().isEmpty()) {
        m_tryResult->setPlainText(QStringLiteral("请选择计费方案"));
        return;
    }
    m_tryResult->setPlainText(m_desk.tryPlan(m_plan->currentText(), dayTimeOf(*m_from), dayTimeOf(*m_to), m_room->text()));
}

}  // namespace bathsrv
