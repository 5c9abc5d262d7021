#pragma once

#include "db/service_data_module.h"
#include "shared/app_directory.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace bathsrv {

class BillingEngine;
class BillingLeaseKeeper;
class Clock;
class CompanionPrograms;
class CycleTimerFactory;
class DiscoveryEndpoint;
class ErrorBox;
struct HostSettings;
class QueryHelpers;
class ServiceCycle;
class ServiceLog;
class ServiceLogFile;
class TaskServiceControl;

namespace platform {
class ServiceManager;
}

// How a ServiceHost is put together. Null or empty members take the real thing.
struct ServiceHostOptions {
    // The tray program registers itself to start with the system; the headless run does not.
    bool registerAutoStart = true;
    // Replaces the system registration (given the executable's path); raises Failure when
    // refused.
    std::function<void(const QString& executablePath)> autoStart;
    // The program the registration starts; empty: the running executable. The tray program
    // names bathsrv here, which started it and which the session should start again.
    QString executablePath;
    // What this process is, for the others that find it billing their database.
    QString programDescription = QStringLiteral("bathsrv");
    // Test seams: the clock of billing and stamps, the cycle's timers, the service manager of
    // the task service and the service connection's factory.
    const Clock* clock = nullptr;
    CycleTimerFactory* timers = nullptr;
    platform::ServiceManager* serviceManager = nullptr;
    TDMMain::ConnectionFactory connectionFactory;
};

// Everything the service runs, without windows, shared by the headless run and the tray
// program. Built in start-up order: the service data module first, then the service log and
// what writes to it, the discovery endpoint and the task service control, and last the cycle
// that drives them. Nothing runs until the owner calls cycle().FormCreate() and FormShow().
class ServiceHost final : public QObject {
    Q_OBJECT
public:
    using Options = ServiceHostOptions;

    // `errorBox` shows the missing-settings error and must outlive the host.
    ServiceHost(AppDirectory appDir, ErrorBox& errorBox, Options options = {}, QObject* parent = nullptr);
    ~ServiceHost() override;

    ServiceLog& log();
    ServiceCycle& cycle();
    TDMMain& dataModule();
    QueryHelpers& queryHelpers();
    BillingEngine& billing();
    BillingLeaseKeeper& billingLease();
    DiscoveryEndpoint& discovery();
    TaskServiceControl& taskService();
    CompanionPrograms& companions();
    platform::ServiceManager& serviceManager();
    const AppDirectory& appDirectory() const { return m_appDir; }
    // The installation settings read from system.ini when the host was built.
    const HostSettings& hostSettings() const;
    // The clock of billing and stamps, and the daily file the service log goes to.
    const Clock& clock() const;
    const ServiceLogFile& logFile() const;

private:
    struct Parts;
    AppDirectory m_appDir;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace bathsrv
