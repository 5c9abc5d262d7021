#pragma once

// A few lines of checking for the Windows test programs, which run under Wine without Qt.
// Every failed check prints where and what, with the thread's last Win32 error, and marks the
// run failed; the program's exit code is 1 when any check failed.

#include <windows.h>

#include <cstdio>
#include <string>

namespace bathsrv::wintest {

inline int& failures()
{
    static int count = 0;
    return count;
}

inline bool check(bool ok, const char* what, const char* file, int line)
{
    if (!ok) {
        const DWORD error = GetLastError();
        std::printf("FAIL %s:%d: %s (last Win32 error %lu)\n", file, line, what, static_cast<unsigned long>(error));
        std::fflush(stdout);
        ++failures();
    }
    return ok;
}

template <typename A, typename B>
bool checkEqual(const A& actual, const B& expected, const char* what, const char* file, int line)
{
    if (actual == expected)
        return true;
    std::printf("FAIL %s:%d: %s\n", file, line, what);
    if constexpr (requires { std::string(actual); std::string(expected); })
        std::printf("  actual:   \"%s\"\n  expected: \"%s\"\n", std::string(actual).c_str(), std::string(expected).c_str());
    else
        std::printf("  actual:   %lld\n  expected: %lld\n", static_cast<long long>(actual), static_cast<long long>(expected));
    std::fflush(stdout);
    ++failures();
    return false;
}

// One line of progress, so that a failure in the ctest output reads in context.
inline void note(const std::string& text)
{
    std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
}

inline int exitCode()
{
    std::printf("%s: %d failed check(s)\n", failures() == 0 ? "PASS" : "FAIL", failures());
    return failures() == 0 ? 0 : 1;
}

}  // namespace bathsrv::wintest

#define WCHECK(cond) ::bathsrv::wintest::check((cond), #cond, __FILE__, __LINE__)
#define WCHECK_EQ(actual, expected) \
    ::bathsrv::wintest::checkEqual((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)
