/*
 * Finds this program's own path, starts and ends child processes, polls for a condition, and
 * converts text between UTF-8 and UTF-16. A ChildProcess owns one process handle from a successful
 * start to its destructor, which ends a child that is still running. The exit code is filled in by
 * waitForExit alone, so callers wait, directly or through hasExited, before they read it.
 */
#include "child_process.h"

#include <vector>

namespace bathsrv::wintest {

std::wstring ownExecutable()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A path that does not fit comes back cut off, with the buffer size as its length. Only a
        // length below the size counts as whole; otherwise 260 grows to 520 and so on.
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring ownFolder()
{
    const std::wstring path = ownExecutable();
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

ChildProcess::ChildProcess(const std::wstring& executable, const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + executable + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. On
    // failure m_process stays null and started() is false.
    if (!CreateProcessW(executable.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return;
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_processId = info.dwProcessId;
}

ChildProcess::~ChildProcess()
{
    if (m_process) {
        if (!hasExited())
            kill();
        CloseHandle(m_process);
    }
}

bool ChildProcess::waitForExit(DWORD milliseconds)
{
    if (!m_process)
        return false;
    if (WaitForSingleObject(m_process, milliseconds) != WAIT_OBJECT_0)
        return false;
    GetExitCodeProcess(m_process, &m_exitCode);
    return true;
}

bool ChildProcess::hasExited()
{
    return waitForExit(0);
}

void ChildProcess::kill()
{
    if (m_process) {
        TerminateProcess(m_process, 99);
        // TerminateProcess returns before the process is gone; this wait, at most 10 seconds,
        // covers the gap.
        WaitForSingleObject(m_process, 10'000);
    }
}

bool waitUntil(const std::function<bool()>& condition, DWORD milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        if (condition())
            return true;
        // Asked once more after the deadline, so `condition` must bear two calls in a row.
        if (GetTickCount64() >= deadline)
            return condition();
        Sleep(50);
    }
}

std::wstring wide(const std::string& utf8Text)
{
    if (utf8Text.empty())
        return {};
    // This call only measures, and fails on invalid UTF-8. With the size given, no terminator is
    // counted: the two bytes of "é" give length 1.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Text.data(),
                                           static_cast<int>(utf8Text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Text.data(), static_cast<int>(utf8Text.size()), &out[0],
                        length);
    return out;
}

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length, nullptr, nullptr);
    return out;
}

}  // namespace bathsrv::wintest
