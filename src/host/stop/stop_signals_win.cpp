#include "host/stop/stop_signals.h"

#include <windows.h>

namespace bathsrv::stop_signals {

namespace {

HANDLE g_requested = nullptr;  // manual reset: set by the handler, cleared by wait()
HANDLE g_done = nullptr;       // auto reset: set by acknowledge()

// Runs on a thread the system creates for the console event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        SetEvent(g_requested);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns: give the close work the few seconds the
        // system allows before it ends the process anyway.
        SetEvent(g_requested);
        WaitForSingleObject(g_done, 4500);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

bool install()
{
    if (g_requested)
        return true;
    g_requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!g_requested || !g_done) {
        if (g_requested)
            CloseHandle(g_requested);
        if (g_done)
            CloseHandle(g_done);
        g_requested = g_done = nullptr;
        return false;
    }
    return SetConsoleCtrlHandler(&onConsoleEvent, TRUE) != FALSE;
}

bool wait(int timeoutMs)
{
    if (!g_requested)
        return false;
    if (WaitForSingleObject(g_requested, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs)) != WAIT_OBJECT_0)
        return false;
    ResetEvent(g_requested);
    return true;
}

void acknowledge()
{
    if (g_done)
        SetEvent(g_done);
}

}  // namespace bathsrv::stop_signals
