#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace pos {

// A one-shot alarm for a deadline, on the event loop of its thread. Destroying it before it rings disarms it.
// The coordinator makes its alarms through a factory, so tests ring them by hand instead of waiting.
class DeadlineAlarm {
public:
    virtual ~DeadlineAlarm() = default;
    // Calls `expired` once, `after` from now, from the event loop; a second start replaces the first.
    virtual void start(std::chrono::milliseconds after, std::function<void()> expired) = 0;
};

using DeadlineAlarmFactory = std::function<std::unique_ptr<DeadlineAlarm>()>;

// Alarms on the event loop's own timer.
std::unique_ptr<DeadlineAlarm> makeTimerDeadlineAlarm();

}  // namespace pos
