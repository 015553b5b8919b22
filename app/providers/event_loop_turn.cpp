/*
 * Measures steps against the controller's monotonic clock and suspends between them on a
 * single-shot timer, so work resumes only once the event loop has delivered the timeout.
 */
#include "providers/event_loop_turn.h"

#include <qcoro/qcorosignal.h>

#include <QTimer>

#include "core_domain/errors.h"
#include "providers/controller_context.h"

namespace pos {

EventLoopTurn::EventLoopTurn() : _timer(std::make_unique<QTimer>()) { _timer->setSingleShot(true); }

EventLoopTurn::~EventLoopTurn() = default;

void EventLoopTurn::startStep(const ControllerContext& context) {
    _context = &context;
    _stepStart = context.monotonicMicros();
}

bool EventLoopTurn::stepEnded() const { return _context && _context->monotonicMicros() - _stepStart >= kStepMicros; }

QCoro::Task<void> EventLoopTurn::pass(const ControllerContext& context, std::string closedText, int waitMs) {
    _timer->start(waitMs);
    co_await qCoro(_timer.get(), &QTimer::timeout);
    // Tested after the wait, because the controller can close while the coroutine is suspended.
    if (context.isDisposed()) throw StateError(closedText);
    startStep(context);
}

}  // namespace pos
