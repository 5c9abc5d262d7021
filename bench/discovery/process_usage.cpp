/*
 * Samples one process's resident memory and CPU time from its status and stat files under /proc.
 * The result becomes valid only after both files have been parsed, so a process that vanishes
 * between the two reads yields valid false.
 */
#include "process_usage.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace bathsrv::bench {

ProcessUsage readProcessUsage(std::int64_t pid)
{
    ProcessUsage usage;
    const std::string base = "/proc/" + std::to_string(pid) + "/";

    std::ifstream status(base + "status");
    // Zombies and kernel threads have no VmRSS line; the flag keeps that case apart from a real
    // figure of 0.
    bool haveRss = false;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream(line.substr(6)) >> usage.rssKb;
            haveRss = true;
            break;
        }
    }

    std::ifstream statFile(base + "stat");
    std::string stat;
    std::getline(statFile, stat);
    // The command name may hold blanks and parentheses: fields are counted after the last ")".
    const std::size_t close = stat.rfind(')');
    if (!haveRss || close == std::string::npos)
        return usage;
    // The offset of 2 steps over ") ", making the state the first token. The loop drops eleven
    // tokens, 3 to 13, leaving utime next.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // After the name: state (3) ... utime (14), stime (15).
    for (int index = 3; index <= 13 && fields >> field; ++index) {
    }
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    if (!(fields >> utime >> stime))
        return usage;
    usage.cpuTicks = utime + stime;
    usage.valid = true;
    return usage;
}

long ticksPerSecond()
{
    return ::sysconf(_SC_CLK_TCK);
}

}  // namespace bathsrv::bench
