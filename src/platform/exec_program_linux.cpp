/*
 * Finds the running executable through /proc, tests whether a path can be run, and swaps the
 * process image with execv.
 */
#include "platform/exec_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace bathsrv::platform {

std::string runningExecutablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        // readlink cuts a long target without reporting it, so a result that fills the buffer may
        // be incomplete; the next try uses 8192 bytes, then 16384.
        if (std::size_t(length) < buffer.size())
            return std::string(buffer.data(), std::size_t(length));
        buffer.resize(buffer.size() * 2);
    }
}

bool isRunnableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string execWithOwnArguments(const std::string& program, int argc, char** argv)
{
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>(program.c_str()));
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    // execv finds the end of the list by this null pointer.
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    // Reached only when execv fails.
    return std::strerror(errno);
}

}  // namespace bathsrv::platform
