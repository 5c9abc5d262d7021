#include "platform/file_lease.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bathsrv::platform {

namespace {

constexpr std::size_t kMaxNote = 4096;

std::string systemError(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

struct FileLease::Handle {
    int fd = -1;
    bool writable = false;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);  // closing the last descriptor of the open file drops the flock
    }
};

FileLease::FileLease(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}

FileLease::~FileLease() = default;

std::unique_ptr<FileLease> FileLease::tryTake(const std::string& path, Outcome& outcome, std::string& error)
{
    auto handle = std::make_unique<Handle>();
    // Readable and writable by every user the umask allows: the service of the system package and
    // an administrator's `bill` may run as different users on one database.
    handle->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    handle->writable = handle->fd >= 0;
    // A file another user made and this one may only read still takes a flock; only the note
    // cannot be written then.
    if (handle->fd < 0 && (errno == EACCES || errno == EROFS))
        handle->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle->fd < 0) {
        outcome = Outcome::Failed;
        error = systemError("cannot open", path);
        return nullptr;
    }
    while (::flock(handle->fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            outcome = Outcome::HeldElsewhere;
            return nullptr;
        }
        outcome = Outcome::Failed;
        error = systemError("cannot lock", path);
        return nullptr;
    }
    outcome = Outcome::Taken;
    return std::unique_ptr<FileLease>(new FileLease(std::move(handle)));
}

bool FileLease::writeNote(const std::string& note, std::string& error)
{
    if (!m_handle->writable) {
        error = "the lease file is read-only for this user";
        return false;
    }
    // Written over the old note, then cut to length: a reader never finds the file empty between
    // the two, only, at worst, a note it cannot read.
    const std::string text = note.substr(0, kMaxNote);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(m_handle->fd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = std::string("cannot write the lease note: ") + std::strerror(errno);
            return false;
        }
        done += std::size_t(n);
    }
    if (::ftruncate(m_handle->fd, off_t(text.size())) != 0) {
        error = std::string("cannot write the lease note: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool FileLease::isStillAt(const std::string& path) const
{
    struct stat held {};
    struct stat named {};
    if (::fstat(m_handle->fd, &held) != 0 || ::stat(path.c_str(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string FileLease::readNote(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string note(kMaxNote, '\0');
    std::size_t done = 0;
    while (done < note.size()) {
        const ssize_t n = ::read(fd, note.data() + done, note.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
    note.resize(done);
    return note;
}

}  // namespace bathsrv::platform
