#include "platform/native_instance_slot.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace bathsrv::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a later start keeps trying to reach the running instance, and then how long it waits
// for its answer. The running instance answers from its event loop, which a billing pass can
// hold up for a moment.
constexpr auto kReachTimeout = std::chrono::seconds(2);
constexpr auto kAnswerTimeout = std::chrono::seconds(2);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
// How long the running instance waits for the request line of a permitted peer that has
// connected; the client sends it at once.
constexpr auto kRequestTimeout = std::chrono::seconds(1);
constexpr char kAnswer = 'R';
constexpr char kRestoreRequest[] = "restore\n";
constexpr char kStatusRequest[] = "status\n";
constexpr char kQuitRequest[] = "quit\n";
constexpr char kRefusal[] = "refused: the running instance belongs to another user\n";
constexpr std::size_t kMaxRequestLength = 32;
// Keeps the socket's path within the 108 bytes of a socket address under any usual runtime folder.
constexpr std::size_t kMaxNameLength = 40;

// Closes the descriptor on every path out of a scope.
class Descriptor final {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { const int fd = m_fd; m_fd = -1; return fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

std::string runtimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return runtime;
    return "/tmp";
}

std::string nameHash(const std::string& name)
{
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// A file name that stays inside the runtime folder whatever the slot name holds: characters
// outside a small safe set become '_', and a name that had to be changed or shortened gets a hash
// of the original so that different names keep different files. `room` is what the socket
// address leaves for it; when even the readable form does not fit, the hash alone stands.
std::string fileStem(const std::string& name, std::size_t room)
{
    std::string safe;
    bool changed = name.empty() || name.size() > kMaxNameLength;
    for (const char c : name.substr(0, kMaxNameLength)) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                          || c == '{' || c == '}' || c == '-' || c == '_' || c == '.';
        safe += keep ? c : '_';
        changed = changed || !keep;
    }
    std::string stem = "bathsrv-" + safe;
    if (changed)
        stem += "-" + nameHash(name);
    return stem.size() <= room ? stem : "bathsrv-" + nameHash(name);
}

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

enum class Reach { Answered, NoListener };

// One attempt to hand a restore request to the running instance. Answered also covers a
// listener that closed without answering or did not answer in time: someone took the request.
Reach askForRestore(const std::string& socketPath)
{
    sockaddr_un address;
    if (!fillAddress(socketPath, address))
        return Reach::NoListener;
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return Reach::NoListener;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Reach::NoListener;  // not listening yet, gone, or its queue is full: try again
    // A request this small always fits the socket's buffer; a listener that went meanwhile
    // reads as a closed connection below.
    ::send(fd.get(), kRestoreRequest, sizeof kRestoreRequest - 1, MSG_NOSIGNAL);
    const auto deadline = Clock::now() + kAnswerTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Reach::Answered;
        pollfd wait{fd.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Reach::Answered;
        char answer = 0;
        const ssize_t got = ::recv(fd.get(), &answer, 1, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return Reach::Answered;
    }
}

// Time left until `deadline` in whole milliseconds, at least 0.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Reads from `fd` until `done` holds for what has arrived, the peer closes, `limit` bytes have
// come, or the deadline passes.
template <typename Done>
std::string readUntil(int fd, Clock::time_point deadline, std::size_t limit, Done done)
{
    std::string text;
    char buffer[4096];
    while (text.size() < limit && !done(text)) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, limit - text.size()), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    return text;
}

void sendAll(int fd, const std::string& text)
{
    // Answers are small next to the socket's buffer; a peer that does not read loses the rest.
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += std::size_t(n);
    }
}

// The runtime folder systemd gives the packaged service (RuntimeDirectory=bathsrv): an
// administrator's `bathsrv status` looks there when no instance of its own runs.
constexpr const char* kPackagedServiceFolder = "/run/bathsrv";

std::string slotBasePathIn(const std::string& folder, const std::string& name)
{
    const std::size_t addressRoom = sizeof(sockaddr_un::sun_path) - 1;
    const std::size_t room = addressRoom > folder.size() + 6 ? addressRoom - folder.size() - 6 : 0;
    return folder + "/" + fileStem(name, room);
}

std::string slotBasePath(const std::string& name) { return slotBasePathIn(runtimeFolder(), name); }

}  // namespace

struct NativeInstanceSlot::State {
    std::string name;
    std::function<void()> onRestore;
    std::function<std::string()> statusSource;
    std::function<void()> onQuit;
    std::string lockPath;
    std::string socketPath;
    int lockFd = -1;
    int listenFd = -1;
    bool registered = false;
};

NativeInstanceSlot::NativeInstanceSlot(std::string name, std::function<void()> onRestore)
    : m_state(std::make_unique<State>())
{
    m_state->name = std::move(name);
    m_state->onRestore = std::move(onRestore);
}

NativeInstanceSlot::~NativeInstanceSlot() { close(); }

void NativeInstanceSlot::open()
{
    State& s = *m_state;
    if (s.lockFd >= 0)
        return;
    const std::string base = slotBasePath(s.name);
    s.lockPath = base + ".lock";
    s.socketPath = base + ".sock";
    sockaddr_un address;
    if (!fillAddress(s.socketPath, address))
        return;  // a runtime folder too deep for a socket address: no slot
    // The lock file is never removed: removing it would let a later start lock a new file while
    // the running instance still holds the old one.
    s.lockFd = ::open(s.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool NativeInstanceSlot::isOpen() const { return m_state->lockFd >= 0; }

std::uint32_t NativeInstanceSlot::applicationWindow() { return 0; }

bool NativeInstanceSlot::isSecondInstance(std::uint32_t)
{
    State& s = *m_state;
    if (s.lockFd < 0 || s.registered)
        return false;
    const auto deadline = Clock::now() + kReachTimeout;
    for (;;) {
        if (::flock(s.lockFd, LOCK_EX | LOCK_NB) == 0) {
            s.registered = true;
            // Only the lock holder touches the socket file, so a file left by a killed instance
            // can go. Without a listener this process still runs as the registered instance;
            // later starts then end unanswered.
            ::unlink(s.socketPath.c_str());
            sockaddr_un address;
            fillAddress(s.socketPath, address);
            Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (fd.get() >= 0 && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                // Anyone may connect; the peer's credentials decide what it gets (serveRequests),
                // so another user hears a refusal rather than finding no instance.
                ::chmod(s.socketPath.c_str(), 0666);
                if (::listen(fd.get(), 16) == 0)
                    s.listenFd = fd.release();
            }
            return false;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;  // the lock cannot be used at all: run unguarded, as when there is no slot
        if (askForRestore(s.socketPath) == Reach::Answered)
            return true;
        // The holder has not started listening yet, or is closing down: look again, and take
        // the lock if it has gone.
        if (Clock::now() >= deadline)
            return true;
        std::this_thread::sleep_for(kRetryPause);
    }
}

std::optional<RunningCopy> NativeInstanceSlot::runningElsewhere() const { return std::nullopt; }

int NativeInstanceSlot::requestDescriptor() const { return m_state->listenFd; }

void NativeInstanceSlot::serveRequests()
{
    State& s = *m_state;
    for (int served = 0; s.listenFd >= 0 && served < 16; ++served) {
        Descriptor peer(::accept4(s.listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        if (peer.get() < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;  // nothing waiting
        }
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
            continue;
        const bool sameUser = credentials.uid == ::geteuid();
        if (!sameUser && credentials.uid != 0) {
            // Told at once, before anything is read: another user's process never holds up
            // the event loop.
            sendAll(peer.get(), kRefusal);
            continue;
        }
        const std::string request = readUntil(peer.get(), Clock::now() + kRequestTimeout, kMaxRequestLength,
                                              [](const std::string& text) { return text.find('\n') != std::string::npos; });
        if (request == kStatusRequest) {
            if (s.statusSource)
                sendAll(peer.get(), s.statusSource());
        } else if (request == kRestoreRequest && sameUser) {
            if (s.onRestore)
                s.onRestore();
            ::send(peer.get(), &kAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        } else if (request == kQuitRequest && sameUser) {
            // Answered first: the handler may end the event loop and this process with it.
            ::send(peer.get(), &kAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            peer.reset();
            if (s.onQuit)
                s.onQuit();
        } else if (request == kQuitRequest) {
            sendAll(peer.get(), kRefusal);
        }
    }
}

void NativeInstanceSlot::setStatusSource(std::function<std::string()> source)
{
    m_state->statusSource = std::move(source);
}

void NativeInstanceSlot::setQuitHandler(std::function<void()> onQuit) { m_state->onQuit = std::move(onQuit); }

InstanceQuitReply requestInstanceQuit(const std::string& name, int timeoutMs)
{
    InstanceQuitReply reply;
    const std::string base = slotBasePath(name);
    sockaddr_un address;
    if (!fillAddress(base + ".sock", address))
        return reply;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0 || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EACCES || errno == EPERM)
            reply.outcome = InstanceQuitReply::Outcome::Refused;
        return reply;
    }
    ::send(fd.get(), kQuitRequest, sizeof kQuitRequest - 1, MSG_NOSIGNAL);
    const std::string answer = readUntil(fd.get(), deadline, kMaxRequestLength, [](const std::string& text) {
        return !text.empty() && (text[0] == kAnswer || text.find('\n') != std::string::npos);
    });
    if (answer.rfind("refused", 0) == 0) {
        reply.outcome = InstanceQuitReply::Outcome::Refused;
        return reply;
    }
    reply.outcome = InstanceQuitReply::Outcome::NoAnswer;
    if (answer.empty() || answer[0] != kAnswer)
        return reply;
    // The instance holds its lock until its process ends: a lock taken here means it has.
    Descriptor lock(::open((base + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (lock.get() < 0)
        return reply;
    for (;;) {
        if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) {
            reply.outcome = InstanceQuitReply::Outcome::Ended;
            return reply;
        }
        if (Clock::now() >= deadline)
            return reply;
        std::this_thread::sleep_for(kRetryPause);
    }
}

namespace {

InstanceStatusReply queryInstanceStatusAt(const std::string& socketPath, int timeoutMs);

}  // namespace

InstanceStatusReply queryInstanceStatus(const std::string& name, int timeoutMs)
{
    InstanceStatusReply reply = queryInstanceStatusAt(slotBasePath(name) + ".sock", timeoutMs);
    if (reply.outcome == InstanceStatusReply::Outcome::NoInstance && runtimeFolder() != kPackagedServiceFolder)
        reply = queryInstanceStatusAt(slotBasePathIn(kPackagedServiceFolder, name) + ".sock", timeoutMs);
    return reply;
}

namespace {

InstanceStatusReply queryInstanceStatusAt(const std::string& socketPath, int timeoutMs)
{
    InstanceStatusReply reply;
    sockaddr_un address;
    if (!fillAddress(socketPath, address))
        return reply;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int connected = -1;
    for (;;) {
        Descriptor attempt(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (attempt.get() < 0)
            return reply;
        if (::connect(attempt.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            connected = attempt.release();
            break;
        }
        if (errno == EACCES || errno == EPERM) {
            // The socket's folder is closed to us: someone else's instance.
            reply.outcome = InstanceStatusReply::Outcome::Refused;
            return reply;
        }
        // A full queue clears as the instance answers; anything else means nobody listens.
        if ((errno != EAGAIN && errno != EINTR) || Clock::now() >= deadline)
            return reply;
        std::this_thread::sleep_for(kRetryPause);
    }
    const Descriptor fd(connected);
    ::send(fd.get(), kStatusRequest, sizeof kStatusRequest - 1, MSG_NOSIGNAL);
    reply.text = readUntil(fd.get(), deadline, std::size_t(1) << 20, [](const std::string&) { return false; });
    if (reply.text.rfind("refused", 0) == 0)
        reply.outcome = InstanceStatusReply::Outcome::Refused;
    else if (reply.text.empty())
        reply.outcome = InstanceStatusReply::Outcome::NoAnswer;
    else
        reply.outcome = InstanceStatusReply::Outcome::Answered;
    return reply;
}

}  // namespace

void NativeInstanceSlot::close()
{
    State& s = *m_state;
    if (s.listenFd >= 0) {
        // Remove the socket before the lock goes, so the next holder never finds ours.
        ::unlink(s.socketPath.c_str());
        ::close(s.listenFd);
        s.listenFd = -1;
    }
    if (s.lockFd >= 0) {
        ::close(s.lockFd);
        s.lockFd = -1;
    }
    s.registered = false;
}

}  // namespace bathsrv::platform
