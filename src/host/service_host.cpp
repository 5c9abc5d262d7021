/*
 * Builds the service's parts as one object and hands out references to them. A clock, timers or
 * service manager missing from the options is created and owned here. Lines from the driver,
 * billing and the task service control meet in one ServiceLog, whose signals feed the daily file.
 * The cycle is made last and drives the other parts, while discovery asks it through a callback
 * whether the database is connected. The discovery port is bound only when FormShow() is called on
 * the cycle.
 */
#include "host/service_host.h"

#include "billing/billing_engine.h"
#include "billing/lease/billing_lease_keeper.h"
#include "db/query_helpers.h"
#include "host/auto_start.h"
#include "host/companion_programs.h"
#include "host/cycle_timers_qt.h"
#include "host/discovery/discovery_endpoint.h"
#include "host/host_settings.h"
#include "host/service_cycle.h"
#include "host/log/service_log.h"
#include "host/log/service_log_file.h"
#include "host/log/service_log_retention.h"
#include "db/dated_log_files.h"
#include "platform/service_manager.h"
#include "shared/clock.h"
#include "tasks/task_service_control.h"

#include <QCoreApplication>
#include <QDir>

namespace bathsrv {

namespace {

// A part the options supply, or one of our own kept in `own`.
template <typename Part, typename Own>
Part& givenOr(Part* given, std::unique_ptr<Part>& own)
{
    // A given part stays the caller's and must outlive the host; `own` then remains empty.
    if (!given) {
        own = std::make_unique<Own>();
        given = own.get();
    }
    return *given;
}

std::unique_ptr<platform::ServiceManager> systemServiceManager(platform::ServiceManager* given)
{
    // Null when the caller gave a manager, so that no system one is created beside it; Parts then
    // refers to the given one.
    return given ? nullptr : platform::createSystemServiceManager();
}

std::function<void()> autoStartStep(const ServiceHostOptions& options)
{
    // An empty function tells FormCreate() to skip the registration.
    if (!options.registerAutoStart)
        return {};
    auto registration = options.autoStart ? options.autoStart
                                          : std::function<void(const QString&)>(&RegisterAutoStart);
    // Captures copies, because the step runs after the options have gone. An empty path is
    // replaced by the running program's own path only when the step is called.
    return [registration, path = options.executablePath] {
        // As the system shows paths: the Run value is read by Windows itself.
        registration(QDir::toNativeSeparators(path.isEmpty() ? QCoreApplication::applicationFilePath() : path));
    };
}

}  // namespace

// Members in start-up order: each part is built on the ones above it and destroyed before them.
struct ServiceHost::Parts {
    // C++ builds the members in the order of their declaration below, whatever the order of this
    // list. `options` is not const because the connection factory is moved out of it.
    Parts(const AppDirectory& appDir, ErrorBox& errorBox, ServiceHostOptions& options)
        : ownServiceManager(systemServiceManager(options.serviceManager)),
          clock(givenOr<const Clock, SystemClock>(options.clock, ownClock)),
          dm(appDir, errorBox, std::move(options.connectionFactory)),
          db(dm, clock),
          logFile(appDir, clock),
          logRetention(appDir, clock, datedlogs::readKeepDays(dm.settingsPath())),
          billing(db, dm, [this](const QString& line) { log.append(line); }),
          lease(dm, clock, options.programDescription),
          host(readHostSettings(dm.settingsPath())),
          serviceManager(options.serviceManager ? *options.serviceManager : *ownServiceManager),
          taskService(TaskServiceTexts::Host, serviceManager, [this](const QString& line) { log.append(line); }),
          discovery(log, [this] { return cycle && cycle->IsConnected(); }, [this] { return dm.connectionSettings(); }, host),
          companions(appDir),
          timers(givenOr<CycleTimerFactory, QtCycleTimerFactory>(options.timers, ownTimers))
    {
        // The log is wired up before the cycle is made, so the cycle's first lines already reach
        // the file.
        dm.setDriverLog([this](const QString& line) { log.append(line); });
        QObject::connect(&log, &ServiceLog::lineAppended, &logFile, &ServiceLogFile::write);
        QObject::connect(&log, &ServiceLog::flushRequested, &logFile, &ServiceLogFile::flush);
        // The cycle keeps references to the parts, but its own copies of the directory and the
        // host settings.
        cycle = std::make_unique<ServiceCycle>(ServiceCycleParts{log, dm, db, billing, lease, discovery, taskService, companions,
                                                                 timers, appDir, host, autoStartStep(options)});
    }

    // The three owners stand above the references `clock`, `serviceManager` and `timers`:
    // givenOr() stores into two of them while those references are initialised, so they must
    // already be constructed.
    std::unique_ptr<platform::ServiceManager> ownServiceManager;
    std::unique_ptr<const Clock> ownClock;
    std::unique_ptr<CycleTimerFactory> ownTimers;

    const Clock& clock;
    TDMMain dm;
    QueryHelpers db;
    // Absent from the initialiser list and so default-constructed here, ahead of logFile and of
    // the parts that append to it through callbacks.
    ServiceLog log;
    ServiceLogFile logFile;
    // Needs dm for the settings path, and removes expired logs as soon as it is constructed.
    ServiceLogRetention logRetention;
    BillingEngine billing;
    BillingLeaseKeeper lease;
    HostSettings host;
    platform::ServiceManager& serviceManager;
    TaskServiceControl taskService;
    DiscoveryEndpoint discovery;
    CompanionPrograms companions;
    CycleTimerFactory& timers;
    // Null until the constructor's body has run, which is why discovery's callback tests it before
    // asking for the connection.
    std::unique_ptr<ServiceCycle> cycle;
};

// The parts are built from m_appDir because the parameter has been moved from; m_appDir must
// therefore be declared before m_parts.
ServiceHost::ServiceHost(AppDirectory appDir, ErrorBox& errorBox, Options options, QObject* parent)
    : QObject(parent), m_appDir(std::move(appDir)), m_parts(std::make_unique<Parts>(m_appDir, errorBox, options))
{
}

ServiceHost::~ServiceHost()
{
    // The cycle goes first: its timers call into everything else.
    m_parts->cycle.reset();
}

ServiceLog& ServiceHost::log() { return m_parts->log; }
// Dereferences the pointer that the destructor resets, so it must not be called once destruction
// has begun.
ServiceCycle& ServiceHost::cycle() { return *m_parts->cycle; }
TDMMain& ServiceHost::dataModule() { return m_parts->dm; }
QueryHelpers& ServiceHost::queryHelpers() { return m_parts->db; }
BillingEngine& ServiceHost::billing() { return m_parts->billing; }
BillingLeaseKeeper& ServiceHost::billingLease() { return m_parts->lease; }
DiscoveryEndpoint& ServiceHost::discovery() { return m_parts->discovery; }
TaskServiceControl& ServiceHost::taskService() { return m_parts->taskService; }
CompanionPrograms& ServiceHost::companions() { return m_parts->companions; }
platform::ServiceManager& ServiceHost::serviceManager() { return m_parts->serviceManager; }
const HostSettings& ServiceHost::hostSettings() const { return m_parts->host; }
const Clock& ServiceHost::clock() const { return m_parts->clock; }
const ServiceLogFile& ServiceHost::logFile() const { return m_parts->logFile; }

}  // namespace bathsrv
