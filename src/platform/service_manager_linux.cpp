#include "platform/service_manager.h"

namespace bathsrv::platform {

namespace {

class NoServiceManager final : public ServiceManager {
public:
    ServiceHandle openManager() override { return 0; }
    ServiceHandle createService(ServiceHandle, const std::string&, const std::string&, const std::string&) override { return 0; }
    ServiceHandle openService(ServiceHandle, const std::string&) override { return 0; }
    bool startService(ServiceHandle) override { return false; }
    bool stopService(ServiceHandle) override { return false; }
    bool deleteService(ServiceHandle) override { return false; }
    bool queryState(ServiceHandle, std::uint32_t&) override { return false; }
    void closeHandle(ServiceHandle) override {}
};

}  // namespace

std::unique_ptr<ServiceManager> createSystemServiceManager()
{
    return std::make_unique<NoServiceManager>();
}

}  // namespace bathsrv::platform
