#pragma once

namespace bathsrv::platform {

// The programs write UTF-8 to stdout and stderr. A Windows console shows bytes in its own code
// page (936 on the target systems), so where stdout is such a console it is switched to UTF-8
// for the life of the process and switched back at exit. Pipes, files and Linux terminals take
// the bytes as they are: nothing happens there.
void useUtf8Console();

}  // namespace bathsrv::platform
