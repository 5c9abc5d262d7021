#include "host/service_host.h"

#include "host/service_log.h"
#include "shared/failure.h"

namespace bathsrv {

struct ServiceHost::Parts {
    Parts(const AppDirectory& appDir, ErrorBox& errorBox) : dm(appDir, errorBox) {}
    TDMMain dm;
    ServiceLog log;
};

ServiceHost::ServiceHost(AppDirectory appDir, ErrorBox& errorBox, Options, QObject* parent)
    : QObject(parent), m_appDir(std::move(appDir)), m_parts(std::make_unique<Parts>(m_appDir, errorBox))
{
}

ServiceHost::~ServiceHost() = default;

namespace {
[[noreturn]] void notYet()
{
    throw Failure(QStringLiteral("service host not assembled yet"));
}
}  // namespace

ServiceLog& ServiceHost::log() { return m_parts->log; }
TDMMain& ServiceHost::dataModule() { return m_parts->dm; }
ServiceCycle& ServiceHost::cycle() { notYet(); }
QueryHelpers& ServiceHost::queryHelpers() { notYet(); }
BillingEngine& ServiceHost::billing() { notYet(); }
DiscoveryEndpoint& ServiceHost::discovery() { notYet(); }
TaskServiceControl& ServiceHost::taskService() { notYet(); }
CompanionPrograms& ServiceHost::companions() { notYet(); }
platform::ServiceManager& ServiceHost::serviceManager() { notYet(); }

}  // namespace bathsrv
