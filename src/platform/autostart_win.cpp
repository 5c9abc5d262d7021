/*
 * Keeps a program's start command in the machine-wide Run key of the registry and tells whether
 * the value stored there still names the given executable. Writing and checking are independent
 * calls that meet only in the key path and the entry's name; each opens and closes its own key
 * handle. The check ignores letter case and one pair of surrounding quotes on either side, so a
 * quoted and a bare path count as equal.
 */
#include "platform/autostart.h"

#include <windows.h>

#include <vector>

namespace bathsrv::platform {

namespace {

constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\windows\\CurrentVersion\\Run\\";

// A command line with one pair of surrounding quotes taken off.
std::string unquoted(std::string text)
{
    // A lone quote mark is both front and back, so the length check leaves it as it is.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

AutoStartWrite registerAutoStart(const AutoStartEntry& entry)
{
    HKEY key = nullptr;
    const LONG opened = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS)
        return opened == ERROR_ACCESS_DENIED ? AutoStartWrite::NeedsAdministrator : AutoStartWrite::Failed;
    const std::string data = runCommand(entry.executablePath);
    // The size counts the terminating zero, as REG_SZ requires: a 10-character command is passed
    // as 11 bytes.
    const LONG result = RegSetValueExA(key, entry.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                       static_cast<DWORD>(data.size() + 1));
    RegCloseKey(key);
    if (result == ERROR_SUCCESS)
        return AutoStartWrite::Written;
    return result == ERROR_ACCESS_DENIED ? AutoStartWrite::NeedsAdministrator : AutoStartWrite::Failed;
}

bool autoStartIsCurrent(const AutoStartEntry& entry)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    std::vector<char> data(4096, '\0');
    DWORD type = 0;
    // One byte less than the buffer is offered, so a zero follows the data even when the stored
    // string lacks its own. A value longer than 4095 bytes fails the read and counts as not
    // current.
    DWORD bytes = DWORD(data.size() - 1);
    const LONG read = RegQueryValueExA(key, entry.name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                       &bytes);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // The whole value has to match: "C:\a.exe" /x does not end in a quote, keeps its quotes and
    // differs from C:\a.exe.
    const std::string value = unquoted(std::string(data.data(), strnlen(data.data(), bytes)));
    const std::string own = unquoted(entry.executablePath);
    // Windows compares paths without regard to letter case.
    return !own.empty()
        && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, value.c_str(), int(value.size()), own.c_str(),
                          int(own.size()))
               == CSTR_EQUAL;
}

}  // namespace bathsrv::platform
