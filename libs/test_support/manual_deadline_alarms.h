#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "sync_engine/port/deadline_alarm.h"

namespace pos::test {

// Deadline alarms that ring only when the test rings them, whatever time they were set for.
class ManualDeadlineAlarms {
public:
    ManualDeadlineAlarms();
    DeadlineAlarmFactory factory() const;
    // Rings every started alarm still alive, once each; returns how many rang.
    std::size_t ringAll();
    // Started alarms still alive and not yet rung.
    std::size_t armed() const;
    // The interval of the last start.
    std::chrono::milliseconds lastInterval() const;

    struct Shared;

private:
    std::shared_ptr<Shared> _shared;
};

}  // namespace pos::test
