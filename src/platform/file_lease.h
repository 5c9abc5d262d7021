#pragma once

// An exclusive hold on a file that ends with its holder: the operating system drops it when the
// holder closes it or when the holding process ends in any way (a crash, SIGKILL, TerminateProcess),
// so a dead holder never leaves the file taken. Beside the hold, the file carries a short note the
// holder writes (who it is, since when) that others read without taking it.
//
// Linux: flock() on the open file (also when the file can only be opened for reading); the note is
// the file's content. Windows: LockFileEx on one byte far past the note, so that the note itself
// stays readable by others.
//
// Plain standard C++: no Qt here, so the Windows half is tested on its own under Wine. Paths and
// texts are UTF-8.

#include <memory>
#include <string>

namespace bathsrv::platform {

class FileLease final {
public:
    enum class Outcome {
        Taken,          // this object holds the file
        HeldElsewhere,  // another open of the file holds it (another process, or another FileLease)
        Failed,         // the file could not be opened or locked: `error` says why
    };

    // Opens `path`, creating it when missing, and takes the hold without waiting. Returns the
    // holding object when the outcome is Taken, else nullptr.
    static std::unique_ptr<FileLease> tryTake(const std::string& path, Outcome& outcome, std::string& error);

    ~FileLease();  // lets go of the hold
    FileLease(const FileLease&) = delete;
    FileLease& operator=(const FileLease&) = delete;

    // Replaces the note. False with `error` set when it cannot be written (a file opened for
    // reading only); the hold stays either way.
    bool writeNote(const std::string& note, std::string& error);

    // Whether `path` still names the file this object holds. False when the file was removed or
    // replaced since it was taken: a new file there could be taken by another process, so the
    // hold no longer keeps others out.
    bool isStillAt(const std::string& path) const;

    // The note of the file at `path` as its holder left it, at most 4 KiB of it; empty when the
    // file is missing, empty or unreadable.
    static std::string readNote(const std::string& path);

private:
    struct Handle;
    explicit FileLease(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

}  // namespace bathsrv::platform
