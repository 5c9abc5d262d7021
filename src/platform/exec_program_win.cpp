/*
 * Imitates exec on Windows: it joins the new program's quoted path to this process's raw argument
 * text, starts that, waits, and exits with the child's code. Paths and messages enter and leave in
 * the ANSI code page, while the system calls between them use UTF-16.
 */
#include "platform/exec_program.h"

#include <windows.h>

#include <string>

namespace bathsrv::platform {

namespace {

std::wstring wide(const std::string& narrow)
{
    // The conversion calls treat a zero length as an error, so empty text returns early.
    if (narrow.empty())
        return {};
    // The first call only measures and the second fills. With the input length given, no
    // terminating zero is counted.
    const int length = MultiByteToWideChar(CP_ACP, 0, narrow.data(), int(narrow.size()), nullptr, 0);
    std::wstring result(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.data(), int(narrow.size()), result.data(), length);
    return result;
}

std::string narrowText(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

std::string lastErrorText()
{
    // Read before another system call can change the thread's last error.
    const DWORD code = GetLastError();
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER the system stores the address of its own block in message, hence the
    // cast; LocalFree releases it.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = length ? std::wstring(message, length) : L"error " + std::to_wstring(code);
    if (message)
        LocalFree(message);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n'))
        text.pop_back();
    return narrowText(text);
}

// What follows the program name in a command line, by the rules the C runtime splits it with:
// a quoted name runs to the next quote, an unquoted one to the first blank or tab.
const wchar_t* argumentsOf(const wchar_t* commandLine)
{
    // For "C:\my app\a.exe" -x 1 the result starts at the blank before -x, and that blank later
    // separates the arguments from the new program name.
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    return p;
}

}  // namespace

std::string runningExecutablePath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return {};
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length proves it whole. The buffer grows from 260 to 520 and so on.
        if (length < buffer.size())
            return narrowText(buffer.substr(0, length));
        buffer.resize(buffer.size() * 2);
    }
}

bool isRunnableFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string execWithOwnArguments(const std::string& program, int, char**)
{
    const std::wstring path = wide(program);
    std::wstring commandLine = L"\"" + path + L"\"" + argumentsOf(GetCommandLineW());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a mutable string. TRUE lets the
    // child inherit this process's inheritable handles.
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return lastErrorText();
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    // Stays the exit code if the child's own cannot be read.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    ExitProcess(UINT(code));
}

}  // namespace bathsrv::platform
