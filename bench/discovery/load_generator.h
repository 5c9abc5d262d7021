#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bathsrv::bench {

struct LoadResult {
    std::uint64_t sent = 0;
    std::uint64_t answered = 0;  // replies with the expected bytes
    std::uint64_t wrong = 0;     // replies with other bytes
    double seconds = 0;          // first send to end of the run

    std::uint64_t lost() const { return sent > answered + wrong ? sent - answered - wrong : 0; }
    double perSecond() const { return seconds > 0 ? double(answered) / seconds : 0; }
};

// Keeps `inFlight` requests outstanding against 127.0.0.1:`port` for `duration` or
// `maxRequests`, whichever ends first, from one plain UDP socket. A request unanswered for
// 100 ms counts as lost and its slot is refilled. Late replies are collected for 300 ms at the end.
LoadResult runLoad(std::uint16_t port, int inFlight, std::chrono::milliseconds duration, std::uint64_t maxRequests,
                   const std::string& request, const std::string& expectedReply);

// Sends `request` once to 127.0.0.1:`port` and returns the first reply within `wait`; empty
// when none came.
std::string askOnce(std::uint16_t port, const std::string& request, std::chrono::milliseconds wait);

}  // namespace bathsrv::bench
