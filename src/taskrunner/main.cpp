// TolvTaskSvr: the companion task service. Carries out the scheduled tasks of ar_tasklist on
// the database that system.ini in its folder names, until the service manager stops it.
#include "service_entry.h"

#include "db/connection_factory.h"
#include "db/service_settings.h"
#include "db/tconfig.h"
#include "host/stop/stop_request_watcher.h"
#include "platform/console_output.h"
#include "shared/app_directory.h"
#include "shared/clock.h"
#include "shared/failure.h"
#include "tasks/task_runner.h"
#include "tasks/task_runner_pass.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSocketNotifier>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

using namespace bathsrv;

int g_argc = 0;
char** g_argv = nullptr;
std::atomic<TaskRunner*> g_runner{nullptr};

// Seconds a SQL Server login may take; the runner waits on its own thread.
constexpr int kLoginTimeoutSeconds = 10;

// Each line to the day's task log and, time-stamped, to stdout (the journal under systemd).
// Lines come from the worker thread and the main thread.
void logLine(const QString& text)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    Config().WriteLog(text);
    const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) + text
                             + u'\n')
                                .toUtf8();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
}

TaskRunnerDatabase connectFrom(const AppDirectory& appDir)
{
    const QString ini = appDir.file(QStringLiteral("system.ini"));
    ConnectionSettings settings;
    if (!readServiceSettings(ini, settings))
        throw Failure(QStringLiteral("没有找到连接设置文件 ") + ini);
    TaskRunnerDatabase db;
    db.driver = settings.driver;
    db.connection = createConnection(settings, appDir, OpenMode::Existing, kLoginTimeoutSeconds);
    return db;
}

// Posted to the runner's thread: a service manager's thread may call this.
void requestStop()
{
    if (TaskRunner* runner = g_runner.load())
        QMetaObject::invokeMethod(runner, &TaskRunner::requestStop, Qt::QueuedConnection);
}

int runTasks()
{
    QCoreApplication app(g_argc, g_argv);
    QCoreApplication::setApplicationName(QStringLiteral("TolvTaskSvr"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs the scheduled tasks of ar_tasklist."));
    parser.addHelpOption();
    const QCommandLineOption appDirOption(QStringLiteral("app-dir"),
                                          QStringLiteral("Folder of system.ini and TaskLog (default: the program's)."),
                                          QStringLiteral("DIR"));
    parser.addOption(appDirOption);
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "TolvTaskSvr: unexpected argument %s\n", qPrintable(parser.positionalArguments().front()));
        return 2;
    }

    const AppDirectory appDir(parser.value(appDirOption));
    SetConfig(std::make_unique<Tconfig>(appDir.folder()));
    logLine(QStringLiteral("任务服务启动, 程序目录: ") + QDir::toNativeSeparators(appDir.folder()));

    const SystemClock clock;
    auto pass = std::make_unique<TaskRunnerPass>([appDir] { return connectFrom(appDir); }, clock, &logLine);
    TaskRunner runner(std::move(pass));
    g_runner = &runner;

    const int stopFd = taskrunner::stopSignalDescriptor();
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<StopRequestWatcher> consoleStop;
    if (stopFd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(stopFd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &runner, [stopFd, &runner] {
            taskrunner::drainStopSignals(stopFd);
            runner.requestStop();
        });
    } else if (taskrunner::howLaunched() == taskrunner::Launch::Console) {
        // Only from a console: a service would take a user's logging off as a stop.
        consoleStop = std::make_unique<StopRequestWatcher>();
        QObject::connect(consoleStop.get(), &StopRequestWatcher::stopRequested, &runner, &TaskRunner::requestStop);
    } else if (taskrunner::howLaunched() == taskrunner::Launch::Direct) {
        std::fprintf(stderr, "TolvTaskSvr: stop signals cannot be caught; a stop ends the task in progress\n");
    }
    QObject::connect(&runner, &TaskRunner::stopped, &app, [](bool passEnded) {
        if (!passEnded) {
            // The procedure still runs on the worker thread; the database drops its open work
            // and the next start clears its isrun flag.
            logLine(QStringLiteral("等待任务结束超时, 任务服务停止"));
            std::_Exit(0);
        }
        logLine(QStringLiteral("任务服务停止"));
        // A console that is being closed waits for this before it ends the process.
        StopRequestWatcher::acknowledge();
        QCoreApplication::exit(0);
    });

    runner.start();
    const int code = QCoreApplication::exec();
    g_runner = nullptr;
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    g_argc = argc;
    g_argv = argv;
    bathsrv::platform::useUtf8Console();
    return bathsrv::taskrunner::runService(&runTasks, &requestStop);
}
