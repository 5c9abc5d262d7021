#include "host/ui/tray_program.h"

#include "host/instance_slot.h"
#include "host/service_host.h"
#include "host/service_modules.h"
#include "host/service_status.h"
#include "host/stop/stop_request_watcher.h"
#include "host/supervisor_link.h"
#include "host/ui/host_artwork.h"
#include "host/ui/server_form.h"
#include "shared/app_directory.h"
#include "shared/failure.h"
#include "shared/ui/message_box.h"

#include <QApplication>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QStringList>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <cstdio>
#include <exception>
#include <memory>

namespace bathsrv {

namespace {

void printError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Without a display QApplication aborts the process; say why before it gets the chance.
bool displayAvailable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

// "后台服务程序已在本机的另一个会话中运行（用户 PC\bob，会话 2，进程 4242）。..." with what is known.
QString runningElsewhereBoxText(const platform::RunningCopy& copy)
{
    QStringList who;
    if (!copy.user.empty())
        who << QStringLiteral("用户 ") + QString::fromUtf8(copy.user.c_str());
    if (copy.sessionId >= 0)
        who << QStringLiteral("会话 ") + QString::number(copy.sessionId);
    if (copy.processId != 0)
        who << QStringLiteral("进程 ") + QString::number(copy.processId);
    return QStringLiteral("后台服务程序已在本机的另一个会话中运行%1。\n本次启动不运行服务，不会重复计费。")
        .arg(who.isEmpty() ? QString() : QStringLiteral("（") + who.join(QStringLiteral("，")) + QStringLiteral("）"));
}

// The three modules live from here to the end of the event loop; destroyed in reverse order.
int runModules(QApplication& app, const TrayProgramOptions& options, InstanceSlot& slot)
{
    GuiErrorBox errorBox;
    TServerForm* window = nullptr;
    ServiceHostOptions hostOptions;
    hostOptions.executablePath = options.executablePath;
    hostOptions.programDescription = QStringLiteral("bathsrv tray program");
    const AppDirectory appDir = !options.appDir.isEmpty()          ? AppDirectory(options.appDir)
                                : !options.programFolder.isEmpty() ? AppDirectory::forProgramsIn(options.programFolder)
                                                                   : AppDirectory();
    ServiceModules modules(appDir, errorBox, std::move(hostOptions), [&window](ServiceHost& host) {
        auto form = std::make_unique<TServerForm>(host);
        window = form.get();
        return std::unique_ptr<QObject>(std::move(form));
    });
    ServiceHost& host = modules.host();
    TServerForm& form = *window;
    form.setTaskData(modules.taskData());
    ServiceStatus status(host.clock());
    status.attachTo(host);
    SupervisorLink supervisor(host.cycle(), status);
    slot.setStatusSource([&status] { return QJsonDocument(status.toJson()).toJson(QJsonDocument::Compact); });
    const auto noStatusAfterTheLoop = qScopeGuard([&slot] { slot.setStatusSource({}); });

    QObject::connect(&slot, &InstanceSlot::restoreRequested, &form, &TServerForm::mnu_StartServiceClick);
    // `bathsrv quit` (the uninstaller's, for one) ends the program as "退出服务程序(&X)" does.
    QObject::connect(&slot, &InstanceSlot::quitRequested, &form, &QWidget::close);
    // A later start brings forward what the slot's window owns: this window, or the task
    // editor open on it.
    slot.ownWindow(form.winId());
    // The tray keeps the program alive while the window is hidden; closing the window ends it.
    QObject::connect(&form, &TServerForm::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // Logging off, shutting down or being told to stop: the close query runs as for
    // "退出服务程序(&X)" (a window already closed does not run it twice).
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, &QWidget::close);
#if QT_CONFIG(sessionmanager)
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager&) { form.close(); });
#endif
    StopRequestWatcher stop;
    QObject::connect(&stop, &StopRequestWatcher::stopRequested, &form, [&form, &supervisor] {
        supervisor.stopping();
        form.close();
        StopRequestWatcher::acknowledge();
    });

    form.show();
    return app.exec();
}

}  // namespace

int runTrayProgram(int& argc, char** argv, const TrayProgramOptions& options)
{
    if (!displayAvailable()) {
        printError(QStringLiteral("bathsrv: no display for the tray program (neither DISPLAY nor WAYLAND_DISPLAY is "
                                  "set). Run `bathsrv --headless` to run the service without windows."));
        return 2;
    }
    if (QCoreApplication::instance()) {
        printError(QStringLiteral("bathsrv: the tray program must create the application object itself."));
        return 2;
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bathsrv"));
    // No application display name: Qt would append it to every caption ("岚舟任务管理软件 -
    // 后台服务程序", "错误 - 后台服务程序"); each window and box names itself.
    QApplication::setWindowIcon(artwork::applicationIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    InstanceSlot slot;
    slot.OpenInstanceSlot();
    // Before any window, connection or socket: a second start only wakes the first one.
    if (slot.IsSecondInstance()) {
        if (const auto other = slot.runningElsewhere()) {
            // Started from the Start menu or at logon, the person sees no console: the box says it.
            printError(InstanceSlot::runningElsewhereText(*other));
            MessageBoxes::show(nullptr, QMessageBox::Information, QStringLiteral("后台服务程序"), runningElsewhereBoxText(*other));
            return InstanceSlot::kExitRunsElsewhere;
        }
        return 0;
    }

    int code = 0;
    try {
        code = runModules(app, options, slot);
    } catch (const Failure& failure) {
        printError(QStringLiteral("bathsrv: ") + failure.message());
        code = 1;
    } catch (const std::exception& error) {
        printError(QStringLiteral("bathsrv: ") + QString::fromUtf8(error.what()));
        code = 1;
    }
    slot.CloseInstanceSlot();
    return code;
}

}  // namespace bathsrv
