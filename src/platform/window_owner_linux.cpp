/*
 * Answers false for every pair of handles and touches no window.
 */
#include "platform/window_owner.h"

namespace bathsrv::platform {

bool setWindowOwner(std::uintptr_t, std::uintptr_t)
{
    return false;
}

}  // namespace bathsrv::platform
