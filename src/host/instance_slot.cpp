#include "host/instance_slot.h"

#include <QSocketNotifier>

namespace bathsrv::platform {
class NativeInstanceSlot {};
}

namespace bathsrv {

QString InstanceSlot::defaultName()
{
    const QString fromEnvironment = qEnvironmentVariable("BATHSRV_INSTANCE_SLOT");
    return fromEnvironment.isEmpty() ? QStringLiteral("{CAF49BBB-AF40-4FDE-3333-E1D5AEB5BBBF}") : fromEnvironment;
}

InstanceSlot::InstanceSlot(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

InstanceSlot::~InstanceSlot() { CloseInstanceSlot(); }

void InstanceSlot::OpenInstanceSlot() {}

bool InstanceSlot::IsSecondInstance() { return false; }

void InstanceSlot::CloseInstanceSlot() {}

quintptr InstanceSlot::applicationWindow() { return 0; }

void InstanceSlot::serveRequests() {}

}  // namespace bathsrv
