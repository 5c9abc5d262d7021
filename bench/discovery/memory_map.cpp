#include "memory_map.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace bathsrv::bench {

namespace {

// A mapping's header line: "start-end perms offset dev inode [path]". Field lines start with a
// capitalised name and a colon ("Rss:   12 kB").
bool isHeader(const std::string& line)
{
    return !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos
        && line.find(':') > line.find(' ');
}

std::string mappingName(const std::string& header)
{
    std::istringstream fields(header);
    std::string range, perms, offset, device, inode;
    fields >> range >> perms >> offset >> device >> inode;
    std::string path;
    std::getline(fields >> std::ws, path);
    return path.empty() ? std::string("[anonymous]") : path;
}

}  // namespace

std::map<std::string, std::int64_t> residentKbByMapping(std::int64_t pid)
{
    std::map<std::string, std::int64_t> resident;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    std::string current;
    while (std::getline(smaps, line)) {
        if (isHeader(line)) {
            current = mappingName(line);
            continue;
        }
        if (line.rfind("Rss:", 0) == 0)
            resident[current] += std::stoll(line.substr(4));
    }
    return resident;
}

}  // namespace bathsrv::bench
