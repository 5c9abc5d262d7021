#include "host/discovery_endpoint.h"

namespace bathsrv {

class DiscoveryEndpointPrivate {
public:
    bool active = false;
};

DiscoveryEndpoint::DiscoveryEndpoint(ServiceLog&, std::function<bool()>, std::function<ConnectionSettings()>,
                                     HostSettings, QObject* parent)
    : QObject(parent), d(std::make_unique<DiscoveryEndpointPrivate>())
{
}

DiscoveryEndpoint::~DiscoveryEndpoint() = default;

void DiscoveryEndpoint::start(quint16) {}

bool DiscoveryEndpoint::isActive() const { return d->active; }

quint16 DiscoveryEndpoint::boundPort() const { return 0; }

}  // namespace bathsrv
