/*
 * Runs the body under the Service Control Manager, or directly when the process was started from a
 * console. The two callbacks are kept in globals because the manager calls serviceMain and
 * onControl with fixed signatures. serviceMain registers the control handler, reports running,
 * blocks in the body and then reports stopped.
 */
#include "service_entry.h"

#include <windows.h>

namespace bathsrv::taskrunner {

namespace {

ServiceBody g_body = nullptr;
StopRequest g_stop = nullptr;
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status = {};
int g_exitCode = 0;
Launch g_launch = Launch::ServiceManager;
char g_serviceName[] = "TolvaneTaskSvr";

void report(DWORD state, DWORD waitHintMs = 0)
{
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    // A pending stop accepts no further controls of this kind, so the manager does not send a
    // second stop.
    g_status.dwControlsAccepted = state == SERVICE_RUNNING ? (SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN) : 0;
    g_status.dwWin32ExitCode = NO_ERROR;
    g_status.dwWaitHint = waitHintMs;
    // The checkpoint counts up through pending reports to show progress and is zero in the settled
    // states.
    if (state == SERVICE_RUNNING || state == SERVICE_STOPPED)
        g_status.dwCheckPoint = 0;
    else
        ++g_status.dwCheckPoint;
    if (g_statusHandle)
        SetServiceStatus(g_statusHandle, &g_status);
}

DWORD WINAPI onControl(DWORD control, DWORD, LPVOID, LPVOID)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        // The runner waits for the task in progress, at most its grace period.
        report(SERVICE_STOP_PENDING, 30000);
        if (g_stop)
            g_stop();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, LPSTR*)
{
    g_statusHandle = RegisterServiceCtrlHandlerExA(g_serviceName, &onControl, nullptr);
    if (!g_statusHandle)
        return;
    report(SERVICE_RUNNING);
    g_exitCode = g_body();
    report(SERVICE_STOPPED);
}

}  // namespace

int runService(ServiceBody body, StopRequest stop)
{
    g_body = body;
    g_stop = stop;
    SERVICE_TABLE_ENTRYA table[] = {{g_serviceName, &serviceMain}, {nullptr, nullptr}};
    // Blocks the calling thread until the service has stopped; serviceMain, and with it the body,
    // runs on another thread.
    if (StartServiceCtrlDispatcherA(table))
        return g_exitCode;
    if (GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
        // Set before the body runs, so that howLaunched() answers correctly inside it.
        g_launch = Launch::Console;  // started from a console, not by the Service Control Manager
        return body();
    }
    return 1;
}

Launch howLaunched() { return g_launch; }

// Stop controls come through runService, and a console's stops through the host's stop signals.
int stopSignalDescriptor()
{
    return -1;
}

void drainStopSignals(int) {}

}  // namespace bathsrv::taskrunner
