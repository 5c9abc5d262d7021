#pragma once

#include "shared/clock.h"
#include "tasks/ui/task_dataset.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QKeyEvent;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace bathsrv {

class TaskDetailPage;
class TaskListPage;
class TaskServicePage;
class Tdmdata;
namespace platform {
class ServiceManager;
}

// The task editor "岚舟任务管理软件": lists, creates, edits and deletes the scheduled tasks of
// ar_tasklist on a connection of its own, saves the database settings of system.ini, and
// installs, stops and queries the task service. Modal, a new window each time: the main window
// creates it, runs exec() and deletes it; only Button5 and the window's close box close it (Esc
// does not: a key meant for a box must not drop the task being edited). A task not saved when
// it closes is dropped, and its connection closes with it.
//
// Every control carries its name as objectName (btnRefresh, btnNew, btnEdit, btnSave,
// btnCancel, btndelete, Button5, PageControl1, DBGridEh1, edtTaskName, edtTaskProc, Edit1 to
// Edit4, Button1 to Button4, SpeedButton1, edt_svrfile, edt_Svrname, mm_svr). Every message box
// goes through MessageBoxes. No handler lets an error out: what it does not answer itself
// goes to `routeException`.
class TFrmMain final : public QDialog {
    Q_OBJECT
public:
    // Runs FormCreate (which may already show "数据库连接失败，请重新设置！"). `routeException`
    // receives the message of every error this window does not handle itself (posting,
    // deleting, writing the settings): the main window's exception router. `dmdata` and
    // `services` must outlive the window.
    TFrmMain(Tdmdata& dmdata, platform::ServiceManager& services, std::function<void(const QString&)> routeException,
             QWidget* parent = nullptr);
    ~TFrmMain() override;

    // Asks for the service executable; returns its path, or empty when the user cancels.
    using FilePicker = std::function<QString(QWidget* parent, const QString& startFolder)>;
    // Replaces the file dialog of SpeedButton1 (tests).
    void setFilePicker(FilePicker picker);
    // Replaces the clock that stamps the start date of a new task (tests). `clock` must
    // outlive the window; nullptr: the system clock.
    void setClock(const Clock* clock);

    // Whether the task list is open, and whether a new or changed task is pending.
    bool listOpen() const { return m_dataset.isOpen(); }
    bool editing() const { return m_dataset.isEditing(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

public Q_SLOTS:
    void btnRefreshClick();
    void btnNewClick();
    void btnEditClick();
    void btnSaveClick();
    void btnCancelClick();
    void btndeleteClick();
    void Button5Click();
    void DBGridEh1DblClick();
    void adoqryAfterRefresh();
    void Button1Click();
    void SpeedButton1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

private:
    void FormCreate();
    QWidget* buildSettingsPage();
    QPushButton* toolButton(const QString& name, const QString& caption);

    // The list failed to open or re-query: log it and drop the connection.
    void listFailed(const QString& message);
    // Puts the dataset's rows into the grid and the current row into the detail page.
    void showList();
    void gridRowChanged(int row);
    void setEditingState(bool editing);
    void showPlainBox(const QString& text);
    bool confirm(const QString& text);
    void route(const QString& message);
    // Runs a handler body; an error that escapes it goes to the router, never into Qt's loop.
    template <typename Body>
    void guarded(Body&& body);

    Tdmdata& m_dmdata;
    std::function<void(const QString&)> m_routeException;
    SystemClock m_systemClock;
    const Clock* m_clock = &m_systemClock;
    TaskDataset m_dataset;

    QPushButton* m_btnRefresh = nullptr;
    QPushButton* m_btnNew = nullptr;
    QPushButton* m_btnEdit = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnClose = nullptr;
    QTabWidget* m_pages = nullptr;
    TaskListPage* m_list = nullptr;
    TaskDetailPage* m_detail = nullptr;
    QLineEdit* m_edit1 = nullptr;
    QLineEdit* m_edit2 = nullptr;
    QLineEdit* m_edit3 = nullptr;
    QLineEdit* m_edit4 = nullptr;
    TaskServicePage* m_service = nullptr;
};

}  // namespace bathsrv
