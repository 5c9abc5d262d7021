#include "app/commands.h"

#include "app/console.h"
#include "app/headless_error_box.h"
#include "shared/failure.h"
#include "host/log/charge_report.h"
#include "host/instance_slot.h"
#include "host/service_cycle.h"
#include "host/service_host.h"
#include "host/log/service_log.h"
#include "host/log/service_log_stdout.h"
#include "host/service_modules.h"
#include "host/service_status.h"
#include "host/stop/stop_request_watcher.h"
#include "host/supervisor_link.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <exception>

namespace bathsrv {

static_assert(kExitRunsElsewhere == InstanceSlot::kExitRunsElsewhere);

namespace {

QString restoreRequestedLine()
{
    return QStringLiteral("另一次启动请求恢复窗口: 本实例无窗口, 继续运行");
}

}  // namespace

int runHeadless(const AppDirectory& appDir, bool showCharges)
{
    // A second start hands over before any connection or socket exists.
    InstanceSlot slot;
    slot.OpenInstanceSlot();
    if (slot.IsSecondInstance()) {
        if (const auto other = slot.runningElsewhere()) {
            console::err(InstanceSlot::runningElsewhereText(*other));
            return kExitRunsElsewhere;
        }
        return kExitOk;
    }

    // Declared before the host: it outlives it and takes the lines the host writes as it ends.
    ServiceLogStdout out;
    // The error box's text is a line of the service log, like every other message here.
    ServiceLog* serviceLog = nullptr;
    HeadlessErrorBox errorBox([&serviceLog](const QString& line) {
        if (serviceLog)
            serviceLog->append(line);
    });
    ServiceHostOptions options;
    options.registerAutoStart = false;
    options.programDescription = QStringLiteral("bathsrv --headless");
    // The window step of the tray program: here stdout takes the service log, from the first line.
    ServiceModules modules(appDir, errorBox, std::move(options), [&](ServiceHost& host) -> std::unique_ptr<QObject> {
        serviceLog = &host.log();
        QObject::connect(&host.log(), &ServiceLog::lineAppended, &out, &ServiceLogStdout::write);
        QObject::connect(&host.log(), &ServiceLog::flushRequested, &out, &ServiceLogStdout::flush);
        QObject::connect(&slot, &InstanceSlot::restoreRequested, &host,
                         [&host] { host.log().append(restoreRequestedLine()); });
        host.cycle().FormCreate();
        return nullptr;
    });
    ServiceHost& host = modules.host();

    ServiceCycle& cycle = host.cycle();
    ServiceStatus status(host.clock());
    status.attachTo(host);
    SupervisorLink supervisor(cycle, status);
    slot.setStatusSource([&status] { return QJsonDocument(status.toJson()).toJson(QJsonDocument::Compact); });
    ChargeReport charges(host.queryHelpers());
    if (showCharges) {
        QObject::connect(&cycle, &ServiceCycle::billingPassCompleted, &host, [&charges, &out] {
            try {
                for (const QString& line : charges.changesSinceLastCall())
                    out.write(line);
            } catch (const Failure& failure) {
                console::err(QStringLiteral("bathsrv: charges not shown: ") + failure.message());
            } catch (const std::exception& e) {
                console::err(QStringLiteral("bathsrv: charges not shown: ") + QString::fromUtf8(e.what()));
            }
        });
    }
    StopRequestWatcher stop;
    const auto stopService = [&host, &cycle, &supervisor] {
        supervisor.stopping();
        cycle.FormCloseQuery();
        // On Windows the process may be ended as soon as the stop is acknowledged.
        host.log().flush();
        StopRequestWatcher::acknowledge();
        QCoreApplication::exit(kExitOk);
    };
    QObject::connect(&stop, &StopRequestWatcher::stopRequested, &host, stopService);
    QObject::connect(&slot, &InstanceSlot::quitRequested, &host, stopService);
    if (!stop.isWatching())
        console::err(QStringLiteral("bathsrv: stop signals cannot be caught; the close query will not run at exit"));

    cycle.FormShow();
    const int code = QCoreApplication::exec();
    slot.setStatusSource({});
    return code;
}

}  // namespace bathsrv
