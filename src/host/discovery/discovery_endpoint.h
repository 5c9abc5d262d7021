#pragma once

#include "db/connection_settings.h"
#include "host/host_settings.h"
#include "host/log/service_log.h"

#include <QObject>

#include <functional>
#include <memory>

namespace bathsrv {

class DiscoveryEndpointPrivate;

// The UDP endpoint that workstations ask for the database login. One socket bound to every IPv4
// address of this PC, living on the thread that owns this object (the main thread), so each
// datagram is handled between the service cycle's timer events, never beside them.
class DiscoveryEndpoint final : public QObject {
    Q_OBJECT
public:
    // `isConnected` and `connectionSettings` are read at each datagram (the service's IsConnected and
    // the settings its last ConnectDatabase loaded); lines go to `log`.
    DiscoveryEndpoint(ServiceLog& log, std::function<bool()> isConnected,
                      std::function<ConnectionSettings()> connectionSettings, HostSettings host,
                      QObject* parent = nullptr);
    ~DiscoveryEndpoint() override;

    // Binds all IPv4 addresses on `port` and starts answering. Raises Failure("Could not bind socket.
    // Address and port are already in use.") when the port is taken (other bind failures: the system's text).
    // Port 0 binds a free port chosen by the system (see boundPort). Calling it again while active
    // does nothing.
    void start(quint16 port);
    // Whether the socket is bound and answering.
    bool isActive() const;
    // The local port of the binding; 0 while inactive.
    quint16 boundPort() const;

Q_SIGNALS:
    // A reply went out to a workstation (the login or "NLOG").
    void requestAnswered();
    // A datagram from an address outside the allowed client ranges was ignored.
    void requestRefused();

private:
    std::unique_ptr<DiscoveryEndpointPrivate> d;
};

}  // namespace bathsrv
