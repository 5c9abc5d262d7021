/*
 * Makes a program start with the Linux desktop session by writing a desktop entry into an
 * autostart folder. registerAutoStart() checks the entry, composes the file text, and tries the
 * system-wide folder before the user's own. Both attempts go through replaceFile(), which creates
 * the folders and swaps the finished file into place. No state is kept between calls; the folders
 * are read from the environment each time.
 */
#include "platform/autostart.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bathsrv::platform {

namespace {

// Characters that oblige an Exec argument to be quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string escapeStringValue(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

// Takes the first absolute entry of the list and skips empty or relative ones:
// "etc/xdg::/opt/cfg:/etc/xdg" gives "/opt/cfg".
std::string systemConfigFolder()
{
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    if (dirs) {
        const std::string_view list(dirs);
        std::size_t start = 0;
        while (start <= list.size()) {
            // Without a further colon, find() gives npos and min() cuts it to the list's size;
            // start then becomes size + 1 and ends the loop.
            const std::size_t end = std::min(list.find(':', start), list.size());
            const std::string_view entry = list.substr(start, end - start);
            if (!entry.empty() && entry.front() == '/')
                return std::string(entry);
            start = end + 1;
        }
    }
    return "/etc/xdg";
}

// Empty when no home folder can be found.
std::string userConfigFolder()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(configHome))
        return configHome;
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return std::string(home) + "/.config";
    // The account database serves sessions started without a usable HOME.
    if (const passwd* account = ::getpwuid(::geteuid()); account && isAbsolute(account->pw_dir))
        return std::string(account->pw_dir) + "/.config";
    return {};
}

// Creates each level in turn, from index 1 to pass over the root slash: for "/etc/xdg/autostart"
// it tries "/etc", "/etc/xdg", then the whole path.
bool makeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    // EEXIST is also reported for a plain file of that name, so the result is checked to be a
    // folder.
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// write() may take only part of the bytes, so the loop goes on from where it stopped. A signal
// means another try; a result of zero counts as failure, or the loop could run forever.
bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// A new file beside the target, renamed over it: readers see the old entry or the new one.
bool replaceFile(const std::string& folder, const std::string& fileName, const std::string& content)
{
    if (!makeFolders(folder))
        return false;
    // In the target's own folder, because rename() cannot cross file systems.
    std::string temporary = folder + "/." + fileName + ".XXXXXX";
    // mkostemp() writes the chosen name into its argument, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    temporary = pattern.data();
    // mkostemp() creates the file for its owner only; 0644 lets other users' sessions read it.
    // Syncing before the rename keeps a crash from leaving the final name on unwritten content.
    const bool written = writeAll(fd, content) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // Closed even when writing failed, so the descriptor does not leak.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), (folder + "/" + fileName).c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Applies three layers in a fixed order: quoting, doubling of percent signs, string escaping. The
// path /opt/my $app becomes "/opt/my \$app" and then "/opt/my \\$app", as the last step doubles
// the backslash added by the first.
std::string desktopExecValue(std::string_view executablePath)
{
    std::string argument;
    if (executablePath.find_first_of(kReserved) == std::string_view::npos) {
        argument = executablePath;
    } else {
        argument = "\"";
        for (const char c : executablePath) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                argument += '\\';
            argument += c;
        }
        argument += "\"";
    }
    // Field codes start with '%' everywhere in the line, quoted or not.
    std::string withPercent;
    for (const char c : argument) {
        withPercent += c;
        if (c == '%')
            withPercent += '%';
    }
    return escapeStringValue(withPercent);
}

bool autoStartIsCurrent(const AutoStartEntry& entry)
{
    (void)entry;
    return false;
}

AutoStartWrite registerAutoStart(const AutoStartEntry& entry)
{
    // A slash in the name would place the file in another folder, and a path cannot contain a null
    // character.
    if (entry.name.empty() || entry.name.find('/') != std::string::npos || entry.executablePath.empty()
        || entry.executablePath.find('\0') != std::string::npos)
        return AutoStartWrite::Failed;
    const std::string fileName = entry.name + ".desktop";
    // The title is escaped so that a line break in it cannot begin another key.
    const std::string content = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=" + escapeStringValue(entry.title) + "\n"
                                "Exec=" + desktopExecValue(entry.executablePath) + "\n"
                                "X-GNOME-Autostart-enabled=true\n";
    const std::string userFolder = userConfigFolder();
    const std::string userAutostart = userFolder.empty() ? std::string() : userFolder + "/autostart";
    // The write itself is the test for rights; whatever makes it fail leads on to the user's
    // folder.
    if (replaceFile(systemConfigFolder() + "/autostart", fileName, content)) {
        // A user entry of the same name hides the system-wide one; keep it on the same path.
        if (!userAutostart.empty() && ::access((userAutostart + "/" + fileName).c_str(), F_OK) == 0)
            replaceFile(userAutostart, fileName, content);
        return AutoStartWrite::Written;
    }
    // With no home folder found there is nowhere left to write, and the result is Failed.
    return !userAutostart.empty() && replaceFile(userAutostart, fileName, content) ? AutoStartWrite::Written
                                                                                   : AutoStartWrite::Failed;
}

}  // namespace bathsrv::platform
