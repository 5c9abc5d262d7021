/*
 * Runs the task editor's main window: a row of buttons over pages for the list, one task's
 * details, the database settings and the service. TaskDataset holds the rows and the pending
 * record, the detail page holds the user's changes, and the button handlers carry data between
 * them. New and edit load the pending record into the detail page; save checks it and posts the
 * page's copy; cancel drops it. setEditingState() must follow each change into or out of editing,
 * and showList() each change of the rows. Handlers that can raise run inside guarded(), which
 * turns exceptions into messages.
 */
#include "tasks/ui/task_editor_window.h"

#include "db/task_data_module.h"
#include "db/tconfig.h"
#include "shared/failure.h"
#include "shared/sql_literal.h"
#include "shared/ui/message_box.h"
#include "tasks/ui/frozen_table_view.h"
#include "tasks/ui/task_detail_page.h"
#include "tasks/ui/task_editor_font.h"
#include "tasks/ui/task_list_page.h"
#include "tasks/ui/task_service_page.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace bathsrv {

namespace {

// Tab positions, which must match the order of the addTab() calls in the constructor.
constexpr int kListPage = 0;
constexpr int kDetailPage = 1;

const QString kAppTitle = QStringLiteral("后台服务程序");
const QString kQuestionCaption = QStringLiteral("提示信息");

QString messageOf(const std::exception& error)
{
    // A Failure carries its message as a QString; other exceptions offer only the bytes of what(),
    // read here as UTF-8.
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return failure->message();
    return QString::fromUtf8(error.what());
}

}  // namespace

// Builds the whole window and opens the task list before it returns, so a failure while opening
// can reach routeException during construction. dmdata is kept by reference and has to outlive the
// window.
TFrmMain::TFrmMain(Tdmdata& dmdata, platform::ServiceManager& services,
                   std::function<void(const QString&)> routeException, QWidget* parent)
    : QDialog(parent), m_dmdata(dmdata), m_routeException(std::move(routeException))
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("岚舟任务管理软件"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    setFont(taskEditorFont());
    resize(1024, 680);
    setWindowState(Qt::WindowMaximized);

    auto* tools = new QHBoxLayout;
    m_btnRefresh = toolButton(QStringLiteral("btnRefresh"), QStringLiteral("打开任务"));
    m_btnNew = toolButton(QStringLiteral("btnNew"), QStringLiteral("新增"));
    m_btnEdit = toolButton(QStringLiteral("btnEdit"), QStringLiteral("修改"));
    m_btnSave = toolButton(QStringLiteral("btnSave"), QStringLiteral("保存"));
    m_btnCancel = toolButton(QStringLiteral("btnCancel"), QStringLiteral("取消"));
    m_btnDelete = toolButton(QStringLiteral("btndelete"), QStringLiteral("删除"));
    m_btnClose = toolButton(QStringLiteral("Button5"), QStringLiteral("关闭"));
    for (QPushButton* button : {m_btnRefresh, m_btnNew, m_btnEdit, m_btnSave, m_btnCancel, m_btnDelete})
        tools->addWidget(button);
    tools->addStretch();
    tools->addWidget(m_btnClose);
    connect(m_btnRefresh, &QPushButton::clicked, this, &TFrmMain::btnRefreshClick);
    connect(m_btnNew, &QPushButton::clicked, this, &TFrmMain::btnNewClick);
    connect(m_btnEdit, &QPushButton::clicked, this, &TFrmMain::btnEditClick);
    connect(m_btnSave, &QPushButton::clicked, this, &TFrmMain::btnSaveClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TFrmMain::btnCancelClick);
    connect(m_btnDelete, &QPushButton::clicked, this, &TFrmMain::btndeleteClick);
    connect(m_btnClose, &QPushButton::clicked, this, &TFrmMain::Button5Click);

    m_pages = new QTabWidget;
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    // font() returns the editor font set above, so setFont() has to come before this line.
    m_list = new TaskListPage(font());
    connect(m_list, &TaskListPage::doubleClicked, this, &TFrmMain::DBGridEh1DblClick);
    connect(m_list, &TaskListPage::currentRowChanged, this, &TFrmMain::gridRowChanged);
    m_pages->addTab(m_list, QStringLiteral("任务列表"));
    m_detail = new TaskDetailPage;
    m_detail->setObjectName(QStringLiteral("TabSheet2"));
    m_pages->addTab(m_detail, QStringLiteral("任务明细"));
    m_pages->addTab(buildSettingsPage(), QStringLiteral("数据库设置"));
    m_service = new TaskServicePage(services, Config().appFolder());
    // The service page runs its work through this window's guard, so its errors are reported the
    // same way as those of the buttons here.
    m_service->setGuard([this](const std::function<void()>& body) { guarded(body); });
    m_pages->addTab(m_service, QStringLiteral("服务启停"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_pages, 1);

    // These two calls come last because they use the buttons and pages created above; FormCreate()
    // ends by loading the list.
    setEditingState(false);
    FormCreate();
}

TFrmMain::~TFrmMain() = default;

QPushButton* TFrmMain::toolButton(const QString& name, const QString& caption)
{
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    // Push buttons in a dialog are auto-default, so pressing Enter in a text box could otherwise
    // click one of them.
    button->setAutoDefault(false);
    return button;
}

QWidget* TFrmMain::buildSettingsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    auto* form = new QFormLayout;
    // Adds one labelled row and returns its box. The form is captured by value as a pointer, and
    // the page takes it over when it is added to the layout below.
    auto edit = [form](const QString& name, const QString& caption) {
        auto* line = new QLineEdit;
        line->setObjectName(name);
        line->setFixedWidth(240);
        form->addRow(caption, line);
        return line;
    };
    m_edit1 = edit(QStringLiteral("Edit1"), QStringLiteral("服务器"));
    m_edit2 = edit(QStringLiteral("Edit2"), QStringLiteral("数据库"));
    m_edit3 = edit(QStringLiteral("Edit3"), QStringLiteral("用户"));
    m_edit4 = edit(QStringLiteral("Edit4"), QStringLiteral("密码"));
    // Whoever passes by the screen should not read the database password off it.
    m_edit4->setEchoMode(QLineEdit::Password);
    auto* save = new QPushButton(QStringLiteral("保存设置"));
    save->setObjectName(QStringLiteral("Button1"));
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &TFrmMain::Button1Click);
    form->addRow(QString(), save);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addStretch();
    return page;
}

void TFrmMain::setFilePicker(FilePicker picker)
{
    m_service->setFilePicker(std::move(picker));
}

void TFrmMain::setClock(const Clock* clock)
{
    // Null brings back the window's own clock. Only the pointer is kept, so a clock passed in must
    // live as long as it is in use here.
    m_clock = clock ? clock : &m_systemClock;
}

// Exceptions must not travel through Qt's event loop, so slots do their work in here. Guards may
// nest: the inner one reports the error and the outer one then sees nothing. Whatever follows the
// raising line in `body` is skipped, which the handlers rely on to stay in the editing state when
// saving fails.
template <typename Body>
void TFrmMain::guarded(Body&& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        route(messageOf(error));
    }
}

void TFrmMain::route(const QString& message)
{
    if (m_routeException)
        m_routeException(message);
    else
        MessageBoxes::show(this, QMessageBox::Critical, kAppTitle, message);
}

void TFrmMain::showPlainBox(const QString& text)
{
    MessageBoxes::show(this, QMessageBox::Information, kAppTitle, text);
}

// Any answer other than Ok counts as no.
bool TFrmMain::confirm(const QString& text)
{
    return MessageBoxes::show(this, QMessageBox::Information, kQuestionCaption, text,
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
           == QMessageBox::Ok;
}

// Fills the settings boxes from the values the data module holds now, then loads the list as if
// the user had pressed the refresh button.
void TFrmMain::FormCreate()
{
    m_edit1->setText(m_dmdata.Server);
    m_edit2->setText(m_dmdata.Database);
    m_edit3->setText(m_dmdata.User);
    m_edit4->setText(m_dmdata.Password);
    m_pages->setCurrentIndex(kListPage);
    m_pages->setTabEnabled(kDetailPage, false);
    btnRefreshClick();
}

void TFrmMain::keyPressEvent(QKeyEvent* event)
{
    // A dialog closes on Esc; this window closes only by its button or its close box, so that a
    // pending task is never dropped by a key pressed in one of its boxes.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmMain::setEditingState(bool editing)
{
    m_list->grid()->setEnabled(!editing);
    // Searching needs an open list as well, so it can stay off when editing ends.
    m_list->setSearchEnabled(m_dataset.isOpen() && !editing);
    m_btnRefresh->setEnabled(!editing);
    m_btnNew->setEnabled(!editing);
    m_btnEdit->setEnabled(!editing);
    m_btnSave->setEnabled(editing);
    m_btnCancel->setEnabled(editing);
    m_btnDelete->setEnabled(!editing);
    // Disabling the tab disables its page too, so outside editing the details can be read but not
    // changed.
    m_pages->setTabEnabled(kDetailPage, editing);
    if (editing)
        m_pages->setCurrentIndex(kDetailPage);
}

void TFrmMain::showList()
{
    m_list->showRecords(m_dataset.records(), m_dataset.currentRow());
    // Opening and closing the list do not pass through setEditingState(), so the search state is
    // set here as well.
    m_list->setSearchEnabled(m_dataset.isOpen() && !m_dataset.isEditing());
    // During editing the detail page holds unsaved input, which a reload would overwrite.
    if (!m_dataset.isEditing()) {
        const TaskRecord* current = m_dataset.current();
        m_detail->setRecord(current ? *current : TaskRecord());
    }
}

void TFrmMain::gridRowChanged(int row)
{
    if (m_dataset.isEditing())
        return;
    // The dataset ignores a row that does not exist, so the page is filled from current() and not
    // from `row`.
    m_dataset.setCurrentRow(row);
    const TaskRecord* current = m_dataset.current();
    m_detail->setRecord(current ? *current : TaskRecord());
}

// A failed requery leaves the old rows in the dataset. Closing it empties the list, and the next
// press of the button takes the path that opens a new connection.
void TFrmMain::listFailed(const QString& message)
{
    Config().WriteLog(QStringLiteral("执行SQL失败") + message);
    m_dataset.close();
}

void TFrmMain::btnRefreshClick()
{
    guarded([this] {
        if (m_dataset.isEditing())
            return;
        if (m_dataset.isOpen()) {
            // Caught here and not by the outer guard, so that showList() still runs: the failure
            // goes to the log and the user sees an empty list.
            try {
                m_dataset.requery();
            } catch (const std::exception& error) {
                listFailed(messageOf(error));
            }
            showList();
            return;
        }
        if (!m_dmdata.ConnectOk) {
            showPlainBox(QStringLiteral("数据库连接失败，请重新设置！"));
            return;
        }
        try {
            // The dataset takes the new connection over and closes it itself if opening or reading
            // fails.
            m_dataset.open(m_dmdata.NewConnection());
            m_btnRefresh->setText(QStringLiteral("刷新"));
        } catch (const std::exception& error) {
            listFailed(messageOf(error));
        }
        showList();
    });
}

void TFrmMain::btnNewClick()
{
    guarded([this] {
        if (!m_dataset.isOpen()) {
            showPlainBox(QStringLiteral("请先打开任务！"));
            return;
        }
        if (m_dataset.isEditing())
            return;
        m_dataset.append(NewTaskDefaults(*m_clock));
        // The page is loaded from pending(), the copy whose id append() has removed, before the
        // tab is enabled and shown.
        m_detail->setRecord(m_dataset.pending());
        setEditingState(true);
    });
}

void TFrmMain::btnEditClick()
{
    guarded([this] {
        if (!m_dataset.isOpen()) {
            showPlainBox(QStringLiteral("请先打开任务！"));
            return;
        }
        if (m_dataset.isEditing())
            return;
        // An empty list has nothing to change: the user gets a new task, with its defaults.
        if (!m_dataset.current()) {
            // This call has its own guard and does its own switch into the editing state, so
            // nothing may follow it here.
            btnNewClick();
            return;
        }
        m_dataset.edit();
        m_detail->setRecord(m_dataset.pending());
        setEditingState(true);
    });
}

void TFrmMain::btnSaveClick()
{
    guarded([this] {
        if (!m_dataset.isEditing())
            return;
        QLineEdit* name = m_detail->taskNameEdit();
        QLineEdit* proc = m_detail->taskProcEdit();
        // Trimming serves the test only: a name of three blanks is refused, while " abc" is saved
        // with its leading blank.
        if (name->text().trimmed().isEmpty()) {
            showPlainBox(QStringLiteral("任务名称不能为空"));
            name->setFocus();
            return;
        }
        if (proc->text().trimmed().isEmpty()) {
            showPlainBox(QStringLiteral("过程名称不能为空"));
            proc->setFocus();
            return;
        }
        // The name as typed, blanks included: that is what the task service will call.
        const QString lookup =
            QStringLiteral("select * from dbo.sysobjects where xtype='p' and  name=") + sql::text(proc->text());
        if (!m_dmdata.RecordExists(lookup)) {
            showPlainBox(QStringLiteral("当前数据库中没有该过程名，请重新录入"));
            return;
        }
        // If this raises, the lines below are skipped: the window stays in the editing state with
        // the input intact, and the user can correct it and save again.
        m_dataset.post(m_detail->record());
        setEditingState(false);
        // Disabling the current tab makes the tab widget move to another page, so the detail page
        // is selected again and shows the saved task for reading.
        m_pages->setCurrentIndex(kDetailPage);
        showList();
    });
}

void TFrmMain::btnCancelClick()
{
    guarded([this] {
        if (!m_dataset.isEditing())
            return;
        m_dataset.cancel();
        setEditingState(false);
        m_pages->setCurrentIndex(kDetailPage);
        // The detail page still holds the abandoned input until this reloads it from the current
        // row. After a cancelled new task that is the row that was current before it.
        showList();
    });
}

void TFrmMain::btndeleteClick()
{
    guarded([this] {
        // Nothing to delete: no question either.
        if (!m_dataset.isOpen() || m_dataset.isEditing() || !m_dataset.current())
            return;
        if (!confirm(QStringLiteral("是否确认删除")))
            return;
        m_dataset.deleteCurrent();
        // The delete is already done, so a failed refresh gets its own handler. Left to the outer
        // guard, it would skip showList() and the deleted row would stay on the screen.
        try {
            m_dataset.refresh();
        } catch (const std::exception& error) {
            // The row is gone; the list shows what is known without it.
            route(messageOf(error));
        }
        showList();
        adoqryAfterRefresh();
    });
}

// setEditingState() does not look at the number of rows, so the delete button is set by it here:
// with the last task gone it goes off.
void TFrmMain::adoqryAfterRefresh()
{
    if (m_dataset.isOpen())
        m_btnDelete->setEnabled(!m_dataset.records().isEmpty());
}

void TFrmMain::DBGridEh1DblClick()
{
    // Only shows the details for reading; editing starts with the edit button.
    if (m_dataset.isOpen())
        m_pages->setCurrentIndex(kDetailPage);
}

void TFrmMain::Button5Click()
{
    close();
}

void TFrmMain::Button1Click()
{
    guarded([this] {
        if (!confirm(QStringLiteral("是否确认修改")))
            return;
        // The order of the entries matters to WriteSettings(), which gets a plain list: the four
        // boxes from top to bottom, then a fixed "1". This handler changes neither m_dmdata nor
        // the open list.
        const QStringList settings = {m_edit1->text(), m_edit2->text(), m_edit3->text(), m_edit4->text(),
                                      QStringLiteral("1")};
        Config().WriteSettings(settings);
        showPlainBox(QStringLiteral("保存成功"));
    });
}

// This slot and the three below pass the call on to the service page, inside this window's guard
// so that a failure is reported and does not reach the caller.
void TFrmMain::SpeedButton1Click()
{
    guarded([this] { m_service->SpeedButton1Click(); });
}

void TFrmMain::Button2Click()
{
    guarded([this] { m_service->Button2Click(); });
}

void TFrmMain::Button3Click()
{
    guarded([this] { m_service->Button3Click(); });
}

void TFrmMain::Button4Click()
{
    guarded([this] { m_service->Button4Click(); });
}

}  // namespace bathsrv
