/*
 * Brings the service up step by step and takes it down in reverse. The window step is handed a
 * finished host, and the settings notice at the end goes to that host's log.
 */
#include "host/service_modules.h"

#include "db/task_data_module.h"
#include "db/tconfig.h"
#include "host/log/service_log.h"

#include <QDir>
#include <QFileInfo>

namespace bathsrv {

ServiceModules::ServiceModules(const AppDirectory& appDir, ErrorBox& errorBox, ServiceHostOptions options,
                               const WindowStep& windowStep)
{
    SetConfig(std::make_unique<Tconfig>(appDir.folder()));
    m_host = std::make_unique<ServiceHost>(appDir, errorBox, std::move(options));
    if (windowStep)
        m_window = windowStep(*m_host);

    const QString settings = Config().settingsPath();
    // Looked up before the task data module exists, since creating that module can create the
    // file. Only a change from absent to present is logged, so a start with settings in place adds
    // no line.
    const bool hadSettings = QFileInfo::exists(settings);
    m_taskData = std::make_unique<Tdmdata>(Config());
    m_taskData->DataModuleCreate();
    if (!hadSettings && QFileInfo::exists(settings))
        m_host->log().append(settingsFileCreatedLine(QFileInfo(settings).absoluteFilePath()));
}

ServiceModules::~ServiceModules()
{
    // Reverse order: the window and the task data refer to the host.
    m_taskData.reset();
    m_window.reset();
    m_host.reset();
}

QString ServiceModules::settingsFileCreatedLine(const QString& path)
{
    return QStringLiteral("系统配置文件不存在, 已创建空文件: %1 (数据库连接设置写在其 [SETTING] 节)")
        .arg(QDir::toNativeSeparators(path));
}

}  // namespace bathsrv
