#include "app/commands.h"

#include "app/console.h"
#include "host/instance_slot.h"
#include "platform/service_manager.h"
#include "tasks/task_service_control.h"
#include "tasks/task_service_names.h"

namespace bathsrv {

namespace {

// The running service's close work stops the task service, which may take its grace period.
constexpr int kEndTimeoutMs = 60'000;

}  // namespace

int runQuit()
{
    using Outcome = platform::InstanceQuitReply::Outcome;
    const platform::InstanceQuitReply reply = InstanceSlot::requestQuit(InstanceSlot::defaultName(), kEndTimeoutMs);
    switch (reply.outcome) {
    case Outcome::Ended:
        console::out(QStringLiteral("bathsrv quit: the running service has ended."));
        return kExitOk;
    case Outcome::Refused:
        console::err(QStringLiteral("bathsrv quit: refused: the running bathsrv service belongs to another user."));
        return kExitRefused;
    case Outcome::NoAnswer:
        console::err(QStringLiteral("bathsrv quit: the running service was asked to quit but had not ended after %1 "
                                    "seconds.")
                         .arg(kEndTimeoutMs / 1000));
        return kExitFailures;
    case Outcome::RunsElsewhere:
        // Its task service is that copy's: stopping it from here would take it from under it.
        console::err(QStringLiteral("bathsrv quit: the service runs on this PC in another session%1; quit it there "
                                    "(or sign that user out). Nothing was stopped.")
                         .arg(InstanceSlot::describeCopy(reply.elsewhere)));
        return kExitRunsElsewhere;
    case Outcome::NoInstance:
        break;
    }
    // Nothing runs to do it, so the task service goes as the service's exit would take it.
    console::out(QStringLiteral("bathsrv quit: no service runs; stopping and removing the task service."));
    const std::unique_ptr<platform::ServiceManager> manager = platform::createSystemServiceManager();
    TaskServiceControl control(TaskServiceTexts::Host, *manager, [](const QString& line) { console::out(line); });
    control.StopAndRemoveService(task_service::serviceName());
    return kExitOk;
}

}  // namespace bathsrv
