#pragma once

#include "host/cycle_timers.h"

namespace bathsrv {

// Cycle timers on the Qt event loop of the calling thread. Ticks are events, so the ticks of
// one timer never overlap and a tick waits for the handler before it, also inside a nested
// event loop (a message box).
class QtCycleTimerFactory final : public CycleTimerFactory {
public:
    std::unique_ptr<CycleTimer> create(int intervalMs, std::function<void()> onTick) override;
};

}  // namespace bathsrv
