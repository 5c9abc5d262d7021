#pragma once

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace bathsrv {

class TrialDesk;

// "计费试算": the bill preview and the plan tester side by side in two tabs. It only asks the
// desk and shows the answer; nothing it does writes to the database.
class BillTrialWindow final : public QDialog {
    Q_OBJECT
public:
    BillTrialWindow(const TrialDesk& desk, QWidget* parent = nullptr);

    // Fills the plan list from the database again.
    void reloadPlans();

    QTabWidget& tabs() { return *m_tabs; }
    QLineEdit& billCode() { return *m_billCode; }
    QDateTimeEdit& previewAt() { return *m_previewAt; }
    QPushButton& previewButton() { return *m_previewButton; }
    QPlainTextEdit& previewResult() { return *m_previewResult; }
    QComboBox& plan() { return *m_plan; }
    QDateTimeEdit& from() { return *m_from; }
    QDateTimeEdit& to() { return *m_to; }
    QLineEdit& room() { return *m_room; }
    QPushButton& tryButton() { return *m_tryButton; }
    QPlainTextEdit& tryResult() { return *m_tryResult; }

private:
    QWidget* buildPreviewPage();
    QWidget* buildPlanPage();
    void runPreview();
    void runTrial();

    const TrialDesk& m_desk;
    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_billCode = nullptr;
    QDateTimeEdit* m_previewAt = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPlainTextEdit* m_previewResult = nullptr;
    QComboBox* m_plan = nullptr;
    QDateTimeEdit* m_from = nullptr;
    QDateTimeEdit* m_to = nullptr;
    QLineEdit* m_room = nullptr;
    QPushButton* m_tryButton = nullptr;
    QPlainTextEdit* m_tryResult = nullptr;
};

}  // namespace bathsrv
