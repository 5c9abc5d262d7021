// The automatic-start entry in the registry, read back through the registry API.

#include "check.h"
#include "platform/autostart.h"

#include <sddl.h>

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
        WCHECK(platform::registerAutoStart(entryFor(c.path)) == platform::AutoStartWrite::Written);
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
    const bool written = platform::registerAutoStart(entryFor("C:\\bathsrv\\bathsrv.exe")) == platform::AutoStartWrite::Written;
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
    WCHECK(platform::registerAutoStart(entryFor("C:\\bathsrv\\bathsrv.exe")) == platform::AutoStartWrite::Written);

    HKEY volatileRoot = nullptr;
    WCHECK_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\bathsrv_test_volatile_root", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &volatileRoot, nullptr),
              LONG(ERROR_SUCCESS));
    WCHECK_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, volatileRoot), LONG(ERROR_SUCCESS));
    const platform::AutoStartWrite written = platform::registerAutoStart(entryFor("C:\\elsewhere\\bathsrv.exe"));
    WCHECK_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr), LONG(ERROR_SUCCESS));
    RegCloseKey(volatileRoot);
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\bathsrv_test_volatile_root");

    // Not a question of rights: the service host reports "Failed to set data for 'brennic_server'".
    WCHECK(written == platform::AutoStartWrite::Failed);
    WCHECK_EQ(readRunValue().text, std::string("C:\\bathsrv\\bathsrv.exe"));
}

// A standard user's machine: the Run key lets everyone read it, but only administrators write
// it. HKEY_LOCAL_MACHINE of this process is pointed at a scratch key whose Run key carries such
// a security descriptor for everyone (Wine checks it as Windows does); the write is refused for
// want of rights, and the host says that it needs an administrator.
void writeNeedsAdministrator()
{
    note("write refused by the key's security needs an administrator");
    constexpr char kScratch[] = "Software\\bathsrv_test_guarded_root";
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
    HKEY scratch = nullptr;
    WCHECK_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kScratch, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &scratch, nullptr),
              LONG(ERROR_SUCCESS));
    HKEY run = nullptr;
    WCHECK_EQ(RegCreateKeyExA(scratch, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &run,
                              nullptr),
              LONG(ERROR_SUCCESS));
    // Read, delete and change the security: enough to clean up, not to write a value.
    PSECURITY_DESCRIPTOR readOnly = nullptr;
    WCHECK(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KRSDWD;;;WD)", SDDL_REVISION_1, &readOnly,
                                                                nullptr));
    WCHECK_EQ(RegSetKeySecurity(run, DACL_SECURITY_INFORMATION, readOnly), LONG(ERROR_SUCCESS));
    LocalFree(readOnly);
    RegCloseKey(run);

    WCHECK_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch), LONG(ERROR_SUCCESS));
    const platform::AutoStartWrite written = platform::registerAutoStart(entryFor("C:\\bathsrv\\bathsrv-tray.exe"));
    const RunValue value = readRunValue();
    WCHECK_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr), LONG(ERROR_SUCCESS));
    RegCloseKey(scratch);
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);

    WCHECK(written == platform::AutoStartWrite::NeedsAdministrator);
    WCHECK(!value.found);
}

// The installer writes the Run value of the installed tray program; a start of that program
// finds it in place and writes nothing (a standard user could not).
void currentEntryIsRecognised()
{
    struct Case {
        const char* what;
        const char* stored;  // nullptr: no value
        const char* program;
        bool current;
    };
    const Case cases[] = {
        {"installer's quoted path", "\"C:\\Program Files\\bathsrv\\bathsrv-tray.exe\"",
         "C:\\Program Files\\bathsrv\\bathsrv-tray.exe", true},
        {"letter case differs", "\"c:\\program files\\BATHSRV\\bathsrv-tray.exe\"",
         "C:\\Program Files\\bathsrv\\bathsrv-tray.exe", true},
        {"unquoted path without blanks", "D:\\bathsrv\\bathsrv-tray.exe", "D:\\bathsrv\\bathsrv-tray.exe", true},
        {"another copy", "\"C:\\Program Files\\bathsrv\\bathsrv-tray.exe\"", "D:\\bathsrv\\bathsrv-tray.exe", false},
        {"the folder alone", "\"C:\\Program Files\\bathsrv\"", "C:\\Program Files\\bathsrv\\bathsrv-tray.exe", false},
        {"no value", nullptr, "C:\\Program Files\\bathsrv\\bathsrv-tray.exe", false},
    };
    for (const Case& c : cases) {
        note(std::string("current entry: ") + c.what);
        deleteRunValue();
        if (c.stored) {
            HKEY key = nullptr;
            WCHECK_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                      nullptr, &key, nullptr),
                      LONG(ERROR_SUCCESS));
            WCHECK_EQ(RegSetValueExA(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.stored),
                                     DWORD(std::string(c.stored).size() + 1)),
                      LONG(ERROR_SUCCESS));
            RegCloseKey(key);
        }
        WCHECK_EQ(platform::autoStartIsCurrent(entryFor(c.program)), c.current);
    }
    deleteRunValue();
}

}  // namespace

int runAutoStartTests()
{
    writesAndOverwrites();
    createsMissingKey();
    refusedWrite();
    writeNeedsAdministrator();
    currentEntryIsRecognised();
    deleteRunValue();
    return exitCode();
}

}  // namespace bathsrv::wintest
