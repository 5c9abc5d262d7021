#pragma once

#include <cstdint>

namespace bathsrv::bench {

struct ProcessUsage {
    bool valid = false;
    std::int64_t rssKb = 0;      // VmRSS of /proc/<pid>/status
    std::uint64_t cpuTicks = 0;  // utime + stime of /proc/<pid>/stat
};

// The process's resident set and CPU time right now; valid false when it cannot be read.
ProcessUsage readProcessUsage(std::int64_t pid);

// Clock ticks per second of the cpuTicks figures.
long ticksPerSecond();

}  // namespace bathsrv::bench
