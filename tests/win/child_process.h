#pragma once

// Child processes and bounded waits for the Windows test programs.

#include <windows.h>

#include <functional>
#include <string>

namespace bathsrv::wintest {

// This program's own full path.
std::wstring ownExecutable();

// The folder of this program, ending in a backslash.
std::wstring ownFolder();

// A started child process; the handle is closed with the object. The child shares this
// program's console and standard handles.
class ChildProcess {
public:
    // Starts `executable`; `arguments` follow the quoted executable on the command line as they
    // stand. started() tells whether the start worked.
    ChildProcess(const std::wstring& executable, const std::wstring& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_process != nullptr; }
    DWORD processId() const { return m_processId; }
    // True when the process ended within `milliseconds`; its exit code then in exitCode().
    bool waitForExit(DWORD milliseconds);
    bool hasExited();
    DWORD exitCode() const { return m_exitCode; }
    // Ends a child that would not end by itself, so that a failed run leaves nothing behind.
    void kill();

private:
    HANDLE m_process = nullptr;
    DWORD m_processId = 0;
    DWORD m_exitCode = STILL_ACTIVE;
};

// Calls `condition` every 50 ms until it is true or `milliseconds` have passed; its last answer.
bool waitUntil(const std::function<bool()>& condition, DWORD milliseconds);

// UTF-8 <-> UTF-16; empty for text that does not convert.
std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);

}  // namespace bathsrv::wintest
