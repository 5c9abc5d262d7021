#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace bathsrv::bench {

// A process's resident memory by what holds it, from /proc/<pid>/smaps: each mapped file (a
// library, a locale archive) by its path, "[heap]", "[stack]", and anonymous mappings together
// as "[anonymous]". Empty when the process is gone or smaps cannot be read.
std::map<std::string, std::int64_t> residentKbByMapping(std::int64_t pid);

}  // namespace bathsrv::bench
