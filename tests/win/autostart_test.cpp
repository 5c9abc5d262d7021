// The automatic-start entry in the registry, read back through the registry API.

#include "check.h"
#include "platform/autostart.h"

#include <string>
#include <vector>

namespace bathsrv::wintest {

namespace {

constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kValueName[] = "brennic_server";

struct RunValue {
    bool found = false;
    DWORD type = 0;
    DWORD bytes = 0;
    std::string text;  // up to the first NUL
};

RunValue readRunValue()
{
    RunValue result;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return result;
    std::vector<char> data(4096);
    DWORD bytes = static_cast<DWORD>(data.size());
    if (RegQueryValueExA(key, kValueName, nullptr, &result.type, reinterpret_cast<BYTE*>(data.data()), &bytes)
        == ERROR_SUCCESS) {
        result.found = true;
        result.bytes = bytes;
        result.text.assign(data.data(), strnlen(data.data(), bytes));
    }
    RegCloseKey(key);
    return result;
}

void deleteRunValue()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, kValueName);
        RegCloseKey(key);
    }
}

platform::AutoStartEntry entryFor(const std::string& path)
{
    return {kValueName, "\xE5\x90\x8E\xE5\x8F\xB0\xE6\x9C\x8D\xE5\x8A\xA1\xE7\xA8\x8B\xE5\xBA\x8F", path};
}

void writesAndOverwrites()
{
    struct Case {
        const char* what;
        const char* path;
        const char* expected;
    };
    // In this order: the second write replaces the first, and so on.
    const Case cases[] = {
        {"path with blanks is quoted", "C:\\Program Files\\bathsrv\\bathsrv.exe",
         "\"C:\\Program Files\\bathsrv\\bathsrv.exe\""},
        {"moved program replaces the entry", "D:\\bathsrv\\bathsrv.exe", "D:\\bathsrv\\bathsrv.exe"},
        {"blank in a folder name only", "C:\\bath srv\\bathsrv.exe", "\"C:\\bath srv\\bathsrv.exe\""},
    };
    deleteRunValue();
    WCHECK(!readRunValue().found);
    for (const Case& c : cases) {
        note(c.what);
        WCHECK(platform::registerAutoStart(entryFor(c.path)));
        const RunValue value = readRunValue();
        WCHECK(value.found);
        WCHECK_EQ(value.type, DWORD(REG_SZ));
        WCHECK_EQ(value.text, std::string(c.expected));
        // The terminating NUL belongs to the stored string.
        WCHECK_EQ(value.bytes, DWORD(std::string(c.expected).size() + 1));
    }
}

// The Run key, missing on a machine, is created. HKEY_LOCAL_MACHINE of this process is pointed at
// an empty scratch key for it, so that the machine's own Run key is left as it is.
void createsMissingKey()
{
    note("missing Run key is created");
    constexpr char kScratch[] = "Software\\bathsrv_test_machine_root";
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
    HKEY scratch = nullptr;
    WCHECK_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kScratch, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &scratch, nullptr),
              LONG(ERROR_SUCCESS));
    WCHECK_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch), LONG(ERROR_SUCCESS));
    HKEY key = nullptr;
    WCHECK_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &key), LONG(ERROR_FILE_NOT_FOUND));
    const bool written = platform::registerAutoStart(entryFor("C:\\bathsrv\\bathsrv.exe"));
    const RunValue value = readRunValue();
    WCHECK_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr), LONG(ERROR_SUCCESS));
    RegCloseKey(scratch);
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
    WCHECK(written);
    WCHECK_EQ(value.text, std::string("C:\\bathsrv\\bathsrv.exe"));
}

// A machine where the key cannot be written: HKEY_LOCAL_MACHINE of this process is pointed at a
// volatile key, under which no lasting key can be created, so the write is refused by the
// registry itself. The real entry must stay as it was.
void refusedWrite()
{
    note("refused write reports failure and changes nothing");
    WCHECK(platform::registerAutoStart(entryFor("C:\\bathsrv\\bathsrv.exe")));

    HKEY volatileRoot = nullptr;
    WCHECK_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\bathsrv_test_volatile_root", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &volatileRoot, nullptr),
              LONG(ERROR_SUCCESS));
    WCHECK_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, volatileRoot), LONG(ERROR_SUCCESS));
    const bool written = platform::registerAutoStart(entryFor("C:\\elsewhere\\bathsrv.exe"));
    WCHECK_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr), LONG(ERROR_SUCCESS));
    RegCloseKey(volatileRoot);
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\bathsrv_test_volatile_root");

    WCHECK(!written);
    // The service host turns this false into its error "Failed to set data for 'brennic_server'".
    if (!written)
        note("refused, as the host reports with \"Failed to set data for 'brennic_server'\"");
    WCHECK_EQ(readRunValue().text, std::string("C:\\bathsrv\\bathsrv.exe"));
}

}  // namespace

int runAutoStartTests()
{
    writesAndOverwrites();
    createsMissingKey();
    refusedWrite();
    deleteRunValue();
    return exitCode();
}

}  // namespace bathsrv::wintest
