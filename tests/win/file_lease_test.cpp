// The billing lease's lock file on Windows, across real processes: a member started from this
// program takes the file and holds it until it is killed, as a service does until it ends.

#include "check.h"
#include "child_process.h"
#include "platform/file_lease.h"

#include <cwchar>
#include <memory>
#include <string>

namespace bathsrv::wintest {

namespace {

constexpr DWORD kWaitMs = 30'000;
// Written by the member process and compared by the test, so both sides use this one text.
constexpr char kMemberNote[] = "{\"machine\":\"PC2\",\"process_id\":4242}\n";

enum MemberExit : DWORD {
    kMemberNotTaken = 2,
    kMemberNoNote = 3,
    kMemberBadArguments = 4,
};

// The process id and `name` keep runs and tests apart: "one" in process 1234 gives
// bathsrv_lease_1234_one under the temp folder. The closing backslash lets callers append a file
// name directly.
std::string folderFor(const char* name)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"bathsrv_lease_" + std::to_wstring(GetCurrentProcessId()) + L"_"
        + wide(name);
    CreateDirectoryW(folder.c_str(), nullptr);
    return utf8(folder) + "\\";
}

// Only Failed is printed; HeldElsewhere is an answer the tests expect.
std::unique_ptr<platform::FileLease> take(const std::string& path, platform::FileLease::Outcome& outcome)
{
    std::string error;
    auto lease = platform::FileLease::tryTake(path, outcome, error);
    if (outcome == platform::FileLease::Outcome::Failed)
        note("take failed: " + error);
    return lease;
}

void oneHolderPerFile()
{
    note("one holder per file, the note readable beside the hold");
    const std::string path = folderFor("one") + "zy_sos.db-billing.lock";
    platform::FileLease::Outcome outcome{};
    auto first = take(path, outcome);
    WCHECK(outcome == platform::FileLease::Outcome::Taken);
    WCHECK(first != nullptr);
    std::string error;
    WCHECK(first->writeNote("{\"machine\":\"QIANTAI-PC\"}\n", error));
    WCHECK_EQ(platform::FileLease::readNote(path), std::string("{\"machine\":\"QIANTAI-PC\"}\n"));
    // A shorter note replaces the longer one whole.
    WCHECK(first->writeNote("{}\n", error));
    WCHECK_EQ(platform::FileLease::readNote(path), std::string("{}\n"));

    // Another open of the same file, in this process too, is kept out.
    auto second = take(path, outcome);
    WCHECK(outcome == platform::FileLease::Outcome::HeldElsewhere);
    WCHECK(second == nullptr);
    WCHECK(first->isStillAt(path));

    // Destroying the lease must free the file, or the next take would again find it held.
    first.reset();
    second = take(path, outcome);
    WCHECK(outcome == platform::FileLease::Outcome::Taken);
}

void killedHolderFreesTheFile()
{
    note("a holder that is killed leaves the file free");
    const std::string path = folderFor("killed") + "zy_sos.db-billing.lock";
    const std::wstring readyName = L"bathsrv_lease_ready_" + std::to_wstring(GetCurrentProcessId());
    // Manual-reset and created before the child starts, because the member only opens an event
    // that already exists.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    // The member sees the mode as argv[1], the path as argv[2] and the event name as argv[3]. The
    // quotes keep a temp path with spaces in one argument.
    ChildProcess member(ownExecutable(), L"lease-member \"" + wide(path) + L"\" " + readyName);
    WCHECK(member.started());
    // The member signals after writing its note, so from here on both the hold and the note can be
    // checked.
    WCHECK(WaitForSingleObject(ready, kWaitMs) == WAIT_OBJECT_0);
    CloseHandle(ready);

    platform::FileLease::Outcome outcome{};
    auto mine = take(path, outcome);
    WCHECK(outcome == platform::FileLease::Outcome::HeldElsewhere);
    WCHECK_EQ(platform::FileLease::readNote(path), std::string(kMemberNote));
    WCHECK(!member.hasExited());

    member.kill();
    // Windows lets go of a dead process's locks shortly after it ends.
    WCHECK(waitUntil(
        [&] {
            // Each try overwrites `mine`. waitUntil stops at the first true, so a lease just taken
            // is not asked for again, which would give HeldElsewhere.
            mine = take(path, outcome);
            return outcome == platform::FileLease::Outcome::Taken;
        },
        kWaitMs));
}

void replacedFileIsNoLongerHeld()
{
    note("a lock file renamed away under its holder no longer counts as held");
    const std::string folder = folderFor("replaced");
    const std::string path = folder + "zy_sos.db-billing.lock";
    platform::FileLease::Outcome outcome{};
    auto first = take(path, outcome);
    WCHECK(outcome == platform::FileLease::Outcome::Taken);
    // Windows renames an open file only if its holder shares delete access, so this step also
    // depends on how the lease opened it.
    WCHECK(MoveFileExW(wide(path).c_str(), wide(folder + "away.lock").c_str(), 0));
    WCHECK(!first->isStillAt(path));
    auto second = take(path, outcome);
    WCHECK(outcome == platform::FileLease::Outcome::Taken);
    // Before the second take `path` named no file; now it names a new one, which the first lease
    // must tell from its own.
    WCHECK(!first->isStillAt(path));
    WCHECK(second->isStillAt(path));
}

void missingFolderFails()
{
    note("a lock file in a folder that does not exist is a failure with the path");
    const std::string path = folderFor("missing") + "no such folder\\zy_sos.db-billing.lock";
    platform::FileLease::Outcome outcome{};
    std::string error;
    auto lease = platform::FileLease::tryTake(path, outcome, error);
    WCHECK(outcome == platform::FileLease::Outcome::Failed);
    WCHECK(lease == nullptr);
    // A starts-with test: the reason after the last colon is left out of the comparison.
    WCHECK(error.rfind("cannot open " + path + ": ", 0) == 0);
}

}  // namespace

// A member: takes the file, leaves its note, tells the test, and holds until it is killed.
int runLeaseMember(int argc, wchar_t** argv)
{
    if (argc < 4)
        return kMemberBadArguments;
    platform::FileLease::Outcome outcome{};
    std::string error;
    auto lease = platform::FileLease::tryTake(utf8(argv[2]), outcome, error);
    if (outcome != platform::FileLease::Outcome::Taken)
        return kMemberNotTaken;
    if (!lease->writeNote(kMemberNote, error))
        return kMemberNoNote;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (ready) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    // `lease` stays in scope here, and a kill runs no destructors, so it is Windows that frees the
    // file, which is the case under test.
    Sleep(INFINITE);
    return 0;
}

// A failed check is counted without ending the run. Each test has its own folder, so none meets a
// lock file left by the one before.
int runFileLeaseTests()
{
    oneHolderPerFile();
    killedHolderFreesTheFile();
    replacedFileIsNoLongerHeld();
    missingFolderFails();
    return exitCode();
}

}  // namespace bathsrv::wintest
