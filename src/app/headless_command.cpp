#include "app/commands.h"

#include "app/console.h"
#include "app/headless_error_box.h"
#include "host/instance_slot.h"
#include "host/service_cycle.h"
#include "host/service_host.h"
#include "host/service_log.h"
#include "host/service_log_file.h"
#include "host/stop_request_watcher.h"

#include <QCoreApplication>
#include <QDateTime>

namespace bathsrv {

namespace {

QString restoreRequestedLine()
{
    return QStringLiteral("另一次启动请求恢复窗口: 本实例无窗口, 继续运行");
}

}  // namespace

int runHeadless(const AppDirectory& appDir)
{
    // A second start hands over before any connection or socket exists.
    InstanceSlot slot;
    slot.OpenInstanceSlot();
    if (slot.IsSecondInstance())
        return kExitOk;

    // The error box's text is a line of the service log, like every other message here.
    ServiceLog* serviceLog = nullptr;
    HeadlessErrorBox errorBox([&serviceLog](const QString& line) {
        if (serviceLog)
            serviceLog->append(line);
    });
    ServiceHostOptions options;
    options.registerAutoStart = false;
    ServiceHost host(appDir, errorBox, std::move(options));
    serviceLog = &host.log();
    QObject::connect(&host.log(), &ServiceLog::lineAppended, &host, [](const QString& line) {
        console::out(ServiceLogFile::stampPrefix(QDateTime::currentDateTime()) + line);
    });
    QObject::connect(&slot, &InstanceSlot::restoreRequested, &host,
                     [&host] { host.log().append(restoreRequestedLine()); });

    ServiceCycle& cycle = host.cycle();
    StopRequestWatcher stop;
    QObject::connect(&stop, &StopRequestWatcher::stopRequested, &host, [&cycle] {
        cycle.FormCloseQuery();
        StopRequestWatcher::acknowledge();
        QCoreApplication::exit(kExitOk);
    });
    if (!stop.isWatching())
        console::err(QStringLiteral("bathsrv: stop signals cannot be caught; the close query will not run at exit"));

    cycle.FormCreate();
    cycle.FormShow();
    return QCoreApplication::exec();
}

}  // namespace bathsrv
