// A tiny Windows service for the service-manager tests, on the task runner's own service entry:
// it runs until the stop control arrives. It notes each step in "<its own path>.log", so the test
// can tell that the Service Control Manager really started it and really delivered the stop.

#include "taskrunner/service_entry.h"

#include <windows.h>

#include <string>

namespace {

HANDLE g_stopEvent = nullptr;

void appendToLog(const char* line)
{
    wchar_t path[MAX_PATH + 8] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    std::wstring logPath(path, length);
    logPath += L".log";
    HANDLE file = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = std::string(line) + "\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// The service's life: running until the stop control arrives.
int body()
{
    appendToLog("running");
    WaitForSingleObject(g_stopEvent, INFINITE);
    appendToLog("stopped");
    return 0;
}

// Called on the service manager's thread.
void requestStop()
{
    appendToLog("stop");
    SetEvent(g_stopEvent);
}

}  // namespace

int wmain()
{
    g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return bathsrv::taskrunner::runService(&body, &requestStop);
}
