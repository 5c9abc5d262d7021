/*
 * Builds the service page and connects its buttons to the service control. A click goes through
 * run(), which hands the handler to the window's guard if one is set; the handler checks its input
 * and calls TaskServiceControl. Progress lines from the control, state texts and input complaints
 * all end up in the same read-only memo.
 */
#include "tasks/ui/task_service_page.h"

#include "tasks/task_service_control.h"
#include "tasks/task_service_names.h"
#include "tasks/ui/service_file_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace bathsrv {

TaskServicePage::TaskServicePage(platform::ServiceManager& services, QString startFolder, QWidget* parent)
    : QWidget(parent), m_startFolder(std::move(startFolder)), m_filePicker(&pickServiceExecutable)
{
    setObjectName(QStringLiteral("TabSheet4"));
    // The guard is looked up in run() at the time of the click, so setGuard may be called after
    // the buttons are connected.
    auto button = [this](const QString& name, const QString& caption, void (TaskServicePage::*handler)()) {
        auto* b = new QPushButton(caption);
        b->setObjectName(name);
        // Inside a dialog push buttons are auto-default, and Enter in a text box could then press
        // one and start or stop a service.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, handler] { run([this, handler] { (this->*handler)(); }); });
        return b;
    };
    m_svrFile = new QLineEdit;
    m_svrFile->setObjectName(QStringLiteral("edt_svrfile"));
    m_svrFile->setMinimumWidth(360);
    auto* browse = new QToolButton;
    browse->setObjectName(QStringLiteral("SpeedButton1"));
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] { run([this] { SpeedButton1Click(); }); });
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
    grid->addWidget(button(QStringLiteral("Button2"), QStringLiteral("启动服务"), &TaskServicePage::Button2Click), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("服务名称")), 1, 0);
    grid->addWidget(m_svrName, 1, 1);
    grid->addWidget(button(QStringLiteral("Button4"), QStringLiteral("查询状态"), &TaskServicePage::Button4Click), 1, 3);
    grid->addWidget(button(QStringLiteral("Button3"), QStringLiteral("停止服务"), &TaskServicePage::Button3Click), 1, 4);
    grid->setColumnStretch(5, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_svrLog, 1);

    // Created after the memo because its callback writes there. As a member it is destroyed before
    // the base class deletes the child widgets, so the memo outlives the control.
    m_serviceControl = std::make_unique<TaskServiceControl>(
        TaskServiceTexts::Editor, services, [this](const QString& line) { m_svrLog->appendPlainText(line); });
}

// Defined here, where TaskServiceControl is a complete type, as the unique_ptr needs for deleting
// it; the header only declares that class.
TaskServicePage::~TaskServicePage() = default;

void TaskServicePage::setFilePicker(FilePicker picker)
{
    m_filePicker = std::move(picker);
}

void TaskServicePage::setGuard(Guard guard)
{
    m_guard = std::move(guard);
}

// Only clicks pass through here. A handler called directly as a public method skips the guard, and
// its errors reach the caller.
void TaskServicePage::run(const std::function<void()>& body)
{
    if (m_guard)
        m_guard(body);
    else
        body();
}

void TaskServicePage::SpeedButton1Click()
{
    // Calling an empty std::function would throw, so a picker that was set to nothing turns the
    // button into a no-op.
    if (!m_filePicker)
        return;
    const QString path = m_filePicker(this, m_startFolder);
    // A cancelled dialog returns an empty path and leaves the earlier choice in the box.
    if (!path.isEmpty())
        m_svrFile->setText(path);
}

void TaskServicePage::Button2Click()
{
    const QString path = m_svrFile->text();
    if (path.isEmpty()) {
        m_svrLog->appendPlainText(QStringLiteral("请选择要启动的服务文件"));
        return;
    }
    // isFile() is also false for a folder, so a directory path gets the same message as a missing
    // file.
    if (!QFileInfo(path).isFile()) {
        m_svrLog->appendPlainText(QStringLiteral("录入的文件不存在，请重新选择"));
        return;
    }
    // The service is installed under the fixed names of task_service, not the one in the name box;
    // that box only affects stopping and querying.
    m_serviceControl->InstallAndStartService(task_service::serviceName(), task_service::displayName(), path);
}

void TaskServicePage::Button3Click()
{
    // Surrounding blanks are cut off, so a name pasted with a trailing space still refers to the
    // same service.
    m_serviceControl->StopAndRemoveService(m_svrName->text().trimmed());
}

void TaskServicePage::Button4Click()
{
    m_svrLog->appendPlainText(m_serviceControl->ServiceStateText(m_svrName->text()));
}

}  // namespace bathsrv
