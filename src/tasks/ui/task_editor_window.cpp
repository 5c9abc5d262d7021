#include "tasks/ui/task_editor_window.h"

#include "db/task_data_module.h"
#include "db/tconfig.h"
#include "shared/failure.h"
#include "shared/sql_literal.h"
#include "shared/ui/message_box.h"
#include "tasks/task_service_control.h"
#include "tasks/ui/frozen_table_view.h"
#include "tasks/ui/service_file_dialog.h"
#include "tasks/ui/task_detail_page.h"
#include "tasks/ui/task_grid_columns.h"
#include "tasks/ui/task_list_model.h"
#include "tasks/ui/task_list_search.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

namespace bathsrv {

namespace {

constexpr int kListPage = 0;
constexpr int kDetailPage = 1;
// Room the item delegate takes around a cell's text, in pixels.
constexpr int kCellMargins = 10;

const QString kAppTitle = QStringLiteral("后台服务程序");
const QString kQuestionCaption = QStringLiteral("提示信息");

QString messageOf(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return failure->message();
    return QString::fromUtf8(error.what());
}

QFont editorFont()
{
    QFont font;
    // The hosts' Chinese font first (under both its names), then Linux ones with similar
    // half-width digits, so that the list's narrow date columns still hold a whole date.
    font.setFamilies({QStringLiteral("新宋体"), QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Micro Hei Mono"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(12);
    return font;
}

}  // namespace

TFrmMain::TFrmMain(Tdmdata& dmdata, platform::ServiceManager& services,
                   std::function<void(const QString&)> routeException, QWidget* parent)
    : QDialog(parent), m_dmdata(dmdata), m_routeException(std::move(routeException))
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("岚舟任务管理软件"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    setFont(editorFont());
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
    m_pages->addTab(buildListPage(), QStringLiteral("任务列表"));
    m_detail = new TaskDetailPage;
    m_detail->setObjectName(QStringLiteral("TabSheet2"));
    m_pages->addTab(m_detail, QStringLiteral("任务明细"));
    m_pages->addTab(buildSettingsPage(), QStringLiteral("数据库设置"));
    m_pages->addTab(buildServicePage(), QStringLiteral("服务启停"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_pages, 1);

    m_serviceControl = std::make_unique<TaskServiceControl>(
        TaskServiceTexts::Editor, services, [this](const QString& line) { m_svrLog->appendPlainText(line); });
    m_filePicker = &pickServiceExecutable;

    setEditingState(false);
    FormCreate();
}

TFrmMain::~TFrmMain() = default;

QPushButton* TFrmMain::toolButton(const QString& name, const QString& caption)
{
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QWidget* TFrmMain::buildListPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    m_model = new TaskListModel(this);
    m_grid = new FrozenTableView(kFrozenTaskColumns);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->horizontalHeader()->setDefaultSectionSize(kDefaultTaskColumnWidth);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 8);
    const auto& columns = taskGridColumns();
    const QFontMetrics metrics(font());
    for (int column = 0; column < columns.size(); ++column) {
        const TaskGridColumn& c = columns.at(column);
        int width = c.width > 0 ? c.width : kDefaultTaskColumnWidth;
        // A date or a time cut short reads as another one: such a column is at least as wide
        // as its whole text in this font, with the cell's margins.
        if (c.format == TaskCellFormat::Date)
            width = std::max(width, metrics.horizontalAdvance(QStringLiteral("2099-12-31")) + kCellMargins);
        else if (c.format == TaskCellFormat::Time)
            width = std::max(width, metrics.horizontalAdvance(QStringLiteral("23:59:59")) + kCellMargins);
        m_grid->setColumnWidth(column, width);
        m_grid->setColumnHidden(column, c.hidden);
    }
    connect(m_grid, &QTableView::doubleClicked, this, &TFrmMain::DBGridEh1DblClick);
    auto* find = new QShortcut(QKeySequence::Find, m_grid);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, &TFrmMain::searchList);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { gridRowChanged(current.isValid() ? current.row() : -1); });
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    return page;
}

QWidget* TFrmMain::buildSettingsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    auto* form = new QFormLayout;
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

QWidget* TFrmMain::buildServicePage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet4"));
    auto button = [this](const QString& name, const QString& caption, void (TFrmMain::*handler)()) {
        auto* b = new QPushButton(caption);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    m_svrFile = new QLineEdit;
    m_svrFile->setObjectName(QStringLiteral("edt_svrfile"));
    m_svrFile->setMinimumWidth(360);
    auto* browse = new QToolButton;
    browse->setObjectName(QStringLiteral("SpeedButton1"));
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, &TFrmMain::SpeedButton1Click);
    m_svrName = new QLineEdit(QStringLiteral("TolvaneTaskSvr"));
    m_svrName->setObjectName(QStringLiteral("edt_Svrname"));
    m_svrName->setMinimumWidth(360);
    m_svrLog = new QPlainTextEdit;
    m_svrLog->setObjectName(QStringLiteral("mm_svr"));
    m_svrLog->setReadOnly(true);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("服务文件")), 0, 0);
    grid->addWidget(m_svrFile, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(button(QStringLiteral("Button2"), QStringLiteral("启动服务"), &TFrmMain::Button2Click), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("服务名称")), 1, 0);
    grid->addWidget(m_svrName, 1, 1);
    grid->addWidget(button(QStringLiteral("Button4"), QStringLiteral("查询状态"), &TFrmMain::Button4Click), 1, 3);
    grid->addWidget(button(QStringLiteral("Button3"), QStringLiteral("停止服务"), &TFrmMain::Button3Click), 1, 4);
    grid->setColumnStretch(5, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(grid);
    layout->addWidget(m_svrLog, 1);
    return page;
}

void TFrmMain::setFilePicker(FilePicker picker)
{
    m_filePicker = std::move(picker);
}

void TFrmMain::setClock(const Clock* clock)
{
    m_clock = clock ? clock : &m_systemClock;
}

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

bool TFrmMain::confirm(const QString& text)
{
    return MessageBoxes::show(this, QMessageBox::Information, kQuestionCaption, text,
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
           == QMessageBox::Ok;
}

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

void TFrmMain::setEditingState(bool editing)
{
    m_grid->setEnabled(!editing);
    m_btnRefresh->setEnabled(!editing);
    m_btnNew->setEnabled(!editing);
    m_btnEdit->setEnabled(!editing);
    m_btnSave->setEnabled(editing);
    m_btnCancel->setEnabled(editing);
    m_btnDelete->setEnabled(!editing);
    m_pages->setTabEnabled(kDetailPage, editing);
    if (editing)
        m_pages->setCurrentIndex(kDetailPage);
}

void TFrmMain::showList()
{
    m_syncingGrid = true;
    m_model->setRecords(m_dataset.records());
    const int row = m_dataset.currentRow();
    if (row >= 0)
        m_grid->setCurrentIndex(m_model->index(row, 0));
    m_syncingGrid = false;
    if (!m_dataset.isEditing()) {
        const TaskRecord* current = m_dataset.current();
        m_detail->setRecord(current ? *current : TaskRecord());
    }
}

void TFrmMain::gridRowChanged(int row)
{
    if (m_syncingGrid || m_dataset.isEditing())
        return;
    m_dataset.setCurrentRow(row);
    const TaskRecord* current = m_dataset.current();
    m_detail->setRecord(current ? *current : TaskRecord());
}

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
        m_dataset.post(m_detail->record());
        setEditingState(false);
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

void TFrmMain::adoqryAfterRefresh()
{
    if (m_dataset.isOpen())
        m_btnDelete->setEnabled(!m_dataset.records().isEmpty());
}

void TFrmMain::DBGridEh1DblClick()
{
    if (m_dataset.isOpen())
        m_pages->setCurrentIndex(kDetailPage);
}

void TFrmMain::searchList()
{
    guarded([this] {
        if (!m_dataset.isOpen() || m_dataset.isEditing())
            return;
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("查找"), QStringLiteral("查找内容"),
                                                   QLineEdit::Normal, m_lastSearch, &ok);
        if (!ok || text.isEmpty())
            return;
        m_lastSearch = text;
        QList<int> columns;
        for (int column = 0; column < m_model->columnCount(); ++column)
            if (!m_grid->isColumnHidden(column))
                columns.append(column);
        const int row = findListRow(*m_model, text, m_dataset.currentRow(), columns);
        if (row < 0) {
            showPlainBox(QStringLiteral("没有找到“%1”").arg(text));
            return;
        }
        m_grid->setCurrentIndex(m_model->index(row, 0));
    });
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
        const QStringList settings = {m_edit1->text(), m_edit2->text(), m_edit3->text(), m_edit4->text(),
                                      QStringLiteral("1")};
        Config().WriteSettings(settings);
        showPlainBox(QStringLiteral("保存成功"));
    });
}

void TFrmMain::SpeedButton1Click()
{
    guarded([this] {
        if (!m_filePicker)
            return;
        const QString path = m_filePicker(this, Config().appFolder());
        if (!path.isEmpty())
            m_svrFile->setText(path);
    });
}

void TFrmMain::Button2Click()
{
    guarded([this] {
        const QString path = m_svrFile->text();
        if (path.isEmpty()) {
            m_svrLog->appendPlainText(QStringLiteral("请选择要启动的服务文件"));
            return;
        }
        if (!QFileInfo(path).isFile()) {
            m_svrLog->appendPlainText(QStringLiteral("录入的文件不存在，请重新选择"));
            return;
        }
        m_serviceControl->InstallAndStartService(task_service::serviceName(), task_service::displayName(), path);
    });
}

void TFrmMain::Button3Click()
{
    guarded([this] { m_serviceControl->StopAndRemoveService(m_svrName->text().trimmed()); });
}

void TFrmMain::Button4Click()
{
    guarded([this] { m_svrLog->appendPlainText(m_serviceControl->ServiceStateText(m_svrName->text())); });
}

}  // namespace bathsrv
