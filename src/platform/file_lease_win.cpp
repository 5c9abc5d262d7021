// The file lease on Windows: LockFileEx on one byte far past the note. Windows locks are
// mandatory, so a lock over the note would keep others from reading who holds the file; the
// byte locked lies beyond any note and need not exist.
#include "platform/file_lease.h"

#include <windows.h>

namespace bathsrv::platform {

namespace {

// Longest note in bytes; writeNote cuts to it and readNote reads no further.
constexpr std::size_t kMaxNote = 4096;
constexpr DWORD kLockedByteLow = 0x7FFFFFF0;  // 2 GiB less 16 bytes; past any note

std::wstring toWide(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    // A failed conversion gives an empty string, so the open that follows fails instead of using a
    // damaged path.
    std::wstring out(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length);
    return out;
}

// Takes the error code as an argument, since calls made in between could change the last error.
// The result has the form "cannot open", path, colon, system text.
std::string errorText(const char* what, const std::string& path, DWORD code)
{
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = length ? std::wstring(message, length) : L"error " + std::to_wstring(code);
    if (message)
        LocalFree(message);
    // System messages end in a line break, which would split the composed line.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n'))
        text.pop_back();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr, nullptr);
    return std::string(what) + " " + path + ": " + utf8;
}

// Every sharing mode: readers of the note and other would-be holders open it beside the holder.
HANDLE openShared(const std::wstring& path, DWORD access, DWORD disposition)
{
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Owns the open file. The lock belongs to this handle, so destroying the object ends the hold, and
// each early return in tryTake closes the file without further code.
struct FileLease::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    // False when the file could be opened for reading only; writeNote then refuses.
    bool writable = false;
    ~Handle()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);  // closing the handle releases its locks
    }
};

FileLease::FileLease(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}

// Defined here because destroying the unique_ptr needs the complete Handle type.
FileLease::~FileLease() = default;

// Opens the file first and then tries the lock once, without waiting. The error text is set only
// for Failed; HeldElsewhere leaves it untouched.
std::unique_ptr<FileLease> FileLease::tryTake(const std::string& path, Outcome& outcome, std::string& error)
{
    const std::wstring wide = toWide(path);
    auto handle = std::make_unique<Handle>();
    handle->file = openShared(wide, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    handle->writable = handle->file != INVALID_HANDLE_VALUE;
    // A user who may only read the file can still hold it, as LockFileEx accepts a handle with
    // read access alone. This second open does not create anything.
    if (handle->file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        handle->file = openShared(wide, GENERIC_READ, OPEN_EXISTING);
    if (handle->file == INVALID_HANDLE_VALUE) {
        outcome = Outcome::Failed;
        error = errorText("cannot open", path, GetLastError());
        return nullptr;
    }
    // LockFileEx takes the start of the range from this structure, even on a synchronous handle.
    // All holders must lock the same byte, or two of them could hold the file at once.
    OVERLAPPED at{};
    at.Offset = kLockedByteLow;
    if (!LockFileEx(handle->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = GetLastError();
        // Either code is taken to mean that another handle has the byte locked, which is an
        // ordinary outcome and not an error.
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            outcome = Outcome::HeldElsewhere;
            return nullptr;
        }
        outcome = Outcome::Failed;
        error = errorText("cannot lock", path, code);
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
    // Cut by bytes: a note of 5000 bytes keeps its first 4096.
    const std::string text = note.substr(0, kMaxNote);
    // The zeroed offset makes the write start at the beginning of the file, wherever an earlier
    // call left the file pointer.
    OVERLAPPED at{};
    DWORD written = 0;
    if (!WriteFile(m_handle->file, text.data(), DWORD(text.size()), &written, &at) || written != text.size()) {
        error = errorText("cannot write the lease note to", "the lease file", GetLastError());
        return false;
    }
    LARGE_INTEGER end{};
    // The end is set after the write, so the file is not emptied in between. When 20 bytes replace
    // a note of 50, the old last 30 remain until this step removes them.
    end.QuadPart = LONGLONG(text.size());
    if (!SetFilePointerEx(m_handle->file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(m_handle->file)) {
        error = errorText("cannot write the lease note to", "the lease file", GetLastError());
        return false;
    }
    return true;
}

bool FileLease::isStillAt(const std::string& path) const
{
    // Opened for no access at all: only its identity is read.
    const HANDLE named = openShared(toWide(path), 0, OPEN_EXISTING);
    // A name that is gone or cannot be opened counts as no longer the held file.
    if (named == INVALID_HANDLE_VALUE)
        return false;
    // Volume serial number and file index together identify a file. A file recreated under the
    // same name has another index, because the held one is still open and keeps its own.
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool same = GetFileInformationByHandle(m_handle->file, &a) && GetFileInformationByHandle(named, &b)
        && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

std::string FileLease::readNote(const std::string& path)
{
    // Takes no lock, so the note can be read while another process holds the file.
    const HANDLE file = openShared(toWide(path), GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string note(kMaxNote, '\0');
    DWORD got = 0;
    // A failed read gives an empty note, the same as an empty file.
    if (!ReadFile(file, note.data(), DWORD(note.size()), &got, nullptr))
        got = 0;
    CloseHandle(file);
    note.resize(got);
    return note;
}

}  // namespace bathsrv::platform
