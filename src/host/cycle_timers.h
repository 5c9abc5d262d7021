#pragma once

#include <functional>
#include <memory>

namespace bathsrv {

// One timer of the service cycle. It ticks every interval() milliseconds while it is on; a
// handler that must run once switches its own timer off first, as the cycle's handlers do.
class CycleTimer {
public:
    virtual ~CycleTimer() = default;
    // Switches the timer on; the first tick comes one interval later. No effect when it is
    // already on: switching on a running timer does not move its next tick.
    virtual void start() = 0;
    // Switches it off; no effect when it is off.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int interval() const = 0;
};

// Makes the cycle's timers: real ones on the event loop, or virtual ones that a test drives.
class CycleTimerFactory {
public:
    virtual ~CycleTimerFactory() = default;
    // A timer that is off, calling `onTick` on every tick. `onTick` must not raise.
    virtual std::unique_ptr<CycleTimer> create(int intervalMs, std::function<void()> onTick) = 0;
};

}  // namespace bathsrv
