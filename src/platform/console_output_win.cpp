#include "platform/console_output.h"

#include <windows.h>

#include <cstdlib>

namespace bathsrv::platform {

namespace {

UINT g_previousCodePage = 0;

void restoreCodePage()
{
    if (g_previousCodePage != 0)
        SetConsoleOutputCP(g_previousCodePage);
}

}  // namespace

void useUtf8Console()
{
    DWORD mode = 0;
    // Only a real console answers GetConsoleMode; a pipe or file keeps the bytes as written.
    if (g_previousCodePage != 0 || !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
        return;
    const UINT current = GetConsoleOutputCP();
    if (current == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
        return;
    // The console outlives this process and belongs to whoever opened it.
    g_previousCodePage = current;
    std::atexit(&restoreCodePage);
}

}  // namespace bathsrv::platform
