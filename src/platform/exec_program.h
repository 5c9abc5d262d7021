#pragma once

#include <string>

namespace bathsrv::platform {

// Full path of the running program's executable, in the system's narrow encoding; empty when
// the system does not tell.
std::string runningExecutablePath();

// Whether `path` names a regular file this process may run.
bool isRunnableFile(const std::string& path);

// Runs `program` in place of the running one, with this process's own arguments after the
// program name. Linux replaces the process image: same process id, same open streams and
// signals, so a service manager or a terminal sees no difference. Windows starts `program`
// with the rest of this process's command line, unchanged, waits for it and ends this process
// with its exit code. Returns only when `program` could not be started, with the system's
// reason.
std::string execWithOwnArguments(const std::string& program, int argc, char** argv);

}  // namespace bathsrv::platform
