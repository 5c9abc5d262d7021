/*
 * Turns SIGTERM and SIGINT into a readable pipe descriptor, so that an event loop can react
 * outside the signal handler. The body runs directly and the stop callback goes unused.
 */
#include "service_entry.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace bathsrv::taskrunner {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request; dropping this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

int runService(ServiceBody body, StopRequest)
{
    return body();
}

Launch howLaunched() { return Launch::Direct; }

int stopSignalDescriptor()
{
    if (g_pipe[0] >= 0)
        return g_pipe[0];
    // Non-blocking at both ends: the handler must not hang on a full pipe, and the drain loop must
    // end on an empty one.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    struct sigaction action = {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
        return -1;
    return g_pipe[0];
}

void drainStopSignals(int descriptor)
{
    char buffer[64];
    while (::read(descriptor, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace bathsrv::taskrunner
