#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <string>

class QTimer;

namespace pos {

class ControllerContext;

// Lets the event loop run once between two steps of a write held open in one transaction, so the window keeps
// painting. The timer is the owner's: when the owner goes during a pause, the write is never resumed.
class EventLoopTurn {
public:
    // How long one step of such a write may run before it lets the event loop turn: half a frame.
    static constexpr std::int64_t kStepMicros = 8'000;

    EventLoopTurn();
    ~EventLoopTurn();
    EventLoopTurn(const EventLoopTurn&) = delete;
    EventLoopTurn& operator=(const EventLoopTurn&) = delete;

    // Starts a step: stepEnded() holds once kStepMicros have passed on the controller's monotonic clock.
    void startStep(const ControllerContext& context);
    bool stepEnded() const;
    // Returns once the event loop has turned (and at least waitMs have passed), and starts the next step; a
    // StateError with closedText when the controller closed meanwhile.
    QCoro::Task<void> pass(const ControllerContext& context, std::string closedText, int waitMs = 0);

private:
    std::unique_ptr<QTimer> _timer;
    const ControllerContext* _context = nullptr;
    std::int64_t _stepStart = 0;
};

}  // namespace pos
