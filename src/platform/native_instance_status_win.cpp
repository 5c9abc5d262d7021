#include "platform/native_instance_slot_win.h"

#include <sddl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace bathsrv::platform {

namespace {

// Local users of this PC read; network logons are denied outright (besides remote clients being
// rejected by the pipe itself); the service's own user (the owner), administrators and the system
// may also create the pipe's instances, which nobody else may.
constexpr char kStatusPipeSecurity[] = "D:P(D;;GA;;;NU)(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;OW)(A;;FR;;;AU)";
constexpr char kIdentityTag[] = "bathsrv\t";
// Far more than a status needs: an answer always fits the pipe's buffer, so writing it never
// waits for the client.
constexpr DWORD kPipeBufferSize = 64 * 1024;
// Clients left waiting while the service is busy; more are closed unanswered at once.
constexpr std::size_t kMaxWaiting = 64;
constexpr std::size_t kMaxAnswer = std::size_t(1) << 20;
constexpr std::size_t kMaxIdentityLine = 1024;
constexpr std::size_t kMaxSlotNameInObjectName = 200;
#ifndef PIPE_REJECT_REMOTE_CLIENTS
constexpr DWORD PIPE_REJECT_REMOTE_CLIENTS = 0x00000008;
#endif

std::string objectNamePart(const std::string& slotName)
{
    std::string part = slotName.substr(0, kMaxSlotNameInObjectName);
    std::replace(part.begin(), part.end(), '\\', '_');
    return part;
}

// Closes the handle on every path out of a scope.
class Handle final {
public:
    explicit Handle(HANDLE handle = nullptr) { reset(handle); }
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    HANDLE release()
    {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    void reset(HANDLE handle = nullptr)
    {
        if (m_handle)
            CloseHandle(m_handle);
        m_handle = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

private:
    HANDLE m_handle = nullptr;
};

ULONGLONG millisecondsLeft(ULONGLONG deadline)
{
    const ULONGLONG now = GetTickCount64();
    return deadline > now ? deadline - now : 0;
}

std::string utf8(const wchar_t* text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string result(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

// "DOMAIN\name" of this process's user, in UTF-8; empty when it cannot be learned.
std::string ownUser()
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        return {};
    const Handle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    if (!size || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use))
        return {};
    std::string user = utf8(domain, int(domainLength));
    if (!user.empty())
        user += '\\';
    user += utf8(name, int(nameLength));
    // The line's own separators never come from a name.
    std::replace_if(user.begin(), user.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return user;
}

std::string identityLine()
{
    const DWORD processId = GetCurrentProcessId();
    DWORD session = 0;
    const std::string sessionText = ProcessIdToSessionId(processId, &session) ? std::to_string(session) : "-";
    return kIdentityTag + std::to_string(processId) + "\t" + sessionText + "\t" + ownUser() + "\n";
}

// Null when the pipe cannot be made; never falls back to the default security.
HANDLE createPipeInstance(const std::string& name, bool first)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kStatusPipeSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // The first instance must be ours: a name someone else made first is not our channel.
    const DWORD openMode = PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE pipe = CreateNamedPipeA(name.c_str(), openMode, PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, 0, 0, &attributes);
    LocalFree(descriptor);
    return pipe == INVALID_HANDLE_VALUE ? nullptr : pipe;
}

// Writes `text` if the pipe's buffer takes it now; a write that would wait for the client to
// read is given up (the client then reads a cut answer). True when all of it was written.
bool writeNow(HANDLE pipe, const std::string& text)
{
    OVERLAPPED overlapped{};
    DWORD written = 0;
    if (WriteFile(pipe, text.data(), DWORD(text.size()), nullptr, &overlapped))
        return GetOverlappedResult(pipe, &overlapped, &written, FALSE) && written == text.size();
    if (GetLastError() != ERROR_IO_PENDING)
        return false;
    CancelIoEx(pipe, &overlapped);
    // Returns at once once the cancellation has gone through; the overlapped block must live
    // until then.
    GetOverlappedResult(pipe, &overlapped, &written, TRUE);
    return false;
}

enum class Opened { Yes, NotThere, Busy, Denied };

// One attempt to open the channel for reading; `pipe` holds it when it opened. A channel whose
// every instance is taken is waited for, as long as the deadline allows, before answering Busy.
Opened openChannel(const std::string& name, Handle& pipe, ULONGLONG deadline)
{
    pipe.reset(CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe.get())
        return Opened::Yes;
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
        return Opened::Denied;
    case ERROR_PIPE_BUSY:
        WaitNamedPipeA(name.c_str(), DWORD(std::clamp<ULONGLONG>(millisecondsLeft(deadline), 1, 1000)));
        return Opened::Busy;
    default:
        return Opened::NotThere;
    }
}

// Reads until the server closes its end, `done` holds for what has come, `limit` bytes have
// come, or the deadline passes.
template <typename Done>
std::string readUntil(HANDLE pipe, ULONGLONG deadline, std::size_t limit, Done done)
{
    std::string text;
    const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.get())
        return text;
    char buffer[4096];
    while (text.size() < limit && !done(text)) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.get();
        ResetEvent(event.get());
        DWORD got = 0;
        const DWORD wanted = DWORD(std::min(sizeof buffer, limit - text.size()));
        if (!ReadFile(pipe, buffer, wanted, nullptr, &overlapped)) {
            if (GetLastError() != ERROR_IO_PENDING)
                break;  // the end of the pipe (ERROR_BROKEN_PIPE) or a failure
            if (WaitForSingleObject(event.get(), DWORD(millisecondsLeft(deadline))) != WAIT_OBJECT_0) {
                CancelIoEx(pipe, &overlapped);
                if (GetOverlappedResult(pipe, &overlapped, &got, TRUE))
                    text.append(buffer, got);
                break;
            }
        }
        if (!GetOverlappedResult(pipe, &overlapped, &got, FALSE) || got == 0)
            break;
        text.append(buffer, got);
    }
    return text;
}

bool parseIdentity(const std::string& line, RunningCopy& copy)
{
    if (line.rfind(kIdentityTag, 0) != 0)
        return false;
    std::string fields = line.substr(sizeof kIdentityTag - 1);
    if (!fields.empty() && fields.back() == '\n')
        fields.pop_back();
    const std::size_t first = fields.find('\t');
    const std::size_t second = first == std::string::npos ? std::string::npos : fields.find('\t', first + 1);
    if (second == std::string::npos)
        return false;
    const std::string process = fields.substr(0, first);
    const std::string session = fields.substr(first + 1, second - first - 1);
    char* end = nullptr;
    const unsigned long processId = std::strtoul(process.c_str(), &end, 10);
    if (!process.empty() && *end == '\0')
        copy.processId = processId;
    const long sessionId = std::strtol(session.c_str(), &end, 10);
    if (!session.empty() && *end == '\0' && sessionId >= 0)
        copy.sessionId = sessionId;
    copy.user = fields.substr(second + 1);
    return true;
}

}  // namespace

std::string statusPipeName(const std::string& slotName)
{
    return "\\\\.\\pipe\\bathsrv-status-" + objectNamePart(slotName);
}

std::string serviceGuardName(const std::string& slotName)
{
    return "Global\\bathsrv-service-" + objectNamePart(slotName);
}

StatusPipeServer::StatusPipeServer(const std::string& pipeName, HWND window)
    : m_pipeName(pipeName), m_identity(identityLine()), m_window(window)
{
    m_firstInstance = createPipeInstance(m_pipeName, true);
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_firstInstance && m_stop && m_window)
        m_thread = CreateThread(nullptr, 0, &StatusPipeServer::run, this, 0, nullptr);
    if (!m_thread && m_firstInstance) {
        CloseHandle(m_firstInstance);
        m_firstInstance = nullptr;
    }
}

StatusPipeServer::~StatusPipeServer()
{
    if (m_thread) {
        SetEvent(m_stop);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    if (m_stop)
        CloseHandle(m_stop);
    for (HANDLE client : m_waiting)
        CloseHandle(client);
}

DWORD WINAPI StatusPipeServer::run(void* server)
{
    auto* self = static_cast<StatusPipeServer*>(server);
    self->serve(self->m_firstInstance);
    return 0;
}

void StatusPipeServer::queue(HANDLE client)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_waiting.size() >= kMaxWaiting) {
            CloseHandle(client);
            return;
        }
        m_waiting.push_back(client);
        if (m_posted)
            return;
        m_posted = true;
    }
    if (!PostMessageA(m_window, kStatusWaitingMessage, 0, 0)) {
        // The window's queue is full: the next client tries again.
        std::lock_guard<std::mutex> lock(m_lock);
        m_posted = false;
    }
}

void StatusPipeServer::serve(HANDLE firstInstance)
{
    Handle listening(firstInstance);
    const Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!connected.get())
        return;
    for (;;) {
        if (!listening.get()) {
            // No instance could be made just now: try again in a moment.
            if (WaitForSingleObject(m_stop, 1000) != WAIT_TIMEOUT)
                return;
            listening.reset(createPipeInstance(m_pipeName, false));
            continue;
        }
        OVERLAPPED overlapped{};
        overlapped.hEvent = connected.get();
        ResetEvent(connected.get());
        bool isConnected = ConnectNamedPipe(listening.get(), &overlapped) != FALSE;
        if (!isConnected) {
            const DWORD error = GetLastError();
            if (error == ERROR_PIPE_CONNECTED) {
                isConnected = true;
            } else if (error == ERROR_IO_PENDING) {
                const HANDLE events[2] = {m_stop, connected.get()};
                DWORD transferred = 0;
                if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
                    CancelIoEx(listening.get(), &overlapped);
                    GetOverlappedResult(listening.get(), &overlapped, &transferred, TRUE);
                    return;
                }
                isConnected = GetOverlappedResult(listening.get(), &overlapped, &transferred, FALSE) != FALSE;
            } else if (error != ERROR_NO_DATA) {
                // Not a client that came and went already: a failure that would come back at
                // once, so not again right away.
                if (WaitForSingleObject(m_stop, 100) != WAIT_TIMEOUT)
                    return;
            }
        }
        // The next instance first, so that the channel never vanishes while this client is served.
        HANDLE next = createPipeInstance(m_pipeName, false);
        if (isConnected && writeNow(listening.get(), m_identity))
            queue(listening.release());
        listening.reset(next);
    }
}

void StatusPipeServer::answerWaiting(const std::function<std::string()>& source)
{
    std::deque<HANDLE> clients;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        clients.swap(m_waiting);
        m_posted = false;
    }
    if (clients.empty())
        return;
    std::string answer;
    if (source) {
        try {
            answer = source();
        } catch (...) {
            answer.clear();  // no answer rather than an exception through the window procedure
        }
    }
    for (HANDLE client : clients) {
        if (!answer.empty())
            writeNow(client, answer);
        CloseHandle(client);
    }
}

InstanceStatusReply queryInstanceStatus(const std::string& name, int timeoutMs)
{
    InstanceStatusReply reply;
    const std::string pipeName = statusPipeName(name);
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(std::max(timeoutMs, 0));
    Handle pipe;
    for (;;) {
        const Opened opened = openChannel(pipeName, pipe, deadline);
        if (opened == Opened::Yes)
            break;
        if (opened == Opened::Denied) {
            reply.outcome = InstanceStatusReply::Outcome::Denied;
            return reply;
        }
        if (opened == Opened::NotThere)
            return reply;
        if (millisecondsLeft(deadline) == 0) {
            reply.outcome = InstanceStatusReply::Outcome::NoAnswer;
            return reply;
        }
    }
    const std::string text = readUntil(pipe.get(), deadline, kMaxAnswer, [](const std::string&) { return false; });
    RunningCopy copy;
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd != std::string::npos && parseIdentity(text.substr(0, lineEnd + 1), copy))
        reply.text = text.substr(lineEnd + 1);
    else
        reply.text = text;
    reply.outcome = reply.text.empty() ? InstanceStatusReply::Outcome::NoAnswer : InstanceStatusReply::Outcome::Answered;
    return reply;
}

RunningCopy askWhoRuns(const std::string& slotName, int timeoutMs)
{
    RunningCopy copy;
    const std::string pipeName = statusPipeName(slotName);
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(std::max(timeoutMs, 0));
    Handle pipe;
    for (;;) {
        const Opened opened = openChannel(pipeName, pipe, deadline);
        if (opened == Opened::Yes)
            break;
        if (opened == Opened::Denied || millisecondsLeft(deadline) == 0)
            return copy;
        if (opened == Opened::NotThere)
            Sleep(50);  // the running copy may not have made its channel yet
    }
    const std::string line = readUntil(pipe.get(), deadline, kMaxIdentityLine,
                                       [](const std::string& text) { return text.find('\n') != std::string::npos; });
    parseIdentity(line.substr(0, line.find('\n') + 1), copy);
    return copy;
}

}  // namespace bathsrv::platform
