#include "platform/instance_slot.h"

namespace bathsrv::platform {

// The Windows slot carries a window handle, not a channel a status request could travel on.

void NativeInstanceSlot::setStatusSource(std::function<std::string()>) {}

InstanceStatusReply queryInstanceStatus(const std::string&, int)
{
    InstanceStatusReply reply;
    reply.outcome = InstanceStatusReply::Outcome::Unsupported;
    return reply;
}

}  // namespace bathsrv::platform
