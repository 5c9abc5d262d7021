/*
 * Gives the console switch an empty body for Linux builds.
 */
#include "platform/console_output.h"

namespace bathsrv::platform {

void useUtf8Console() {}

}  // namespace bathsrv::platform
