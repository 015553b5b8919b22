/*
 * Keeps one action and runs it through fire(), reached from the QTimer or from fireNow(). While
 * held, _manualPending stands in for the running timer, and setHeld() carries a pending action
 * from one to the other.
 */
#include "design_system/foundation/one_shot_timer.h"

namespace pos {

OneShotTimer::OneShotTimer(QObject* parent) : QObject(parent) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &OneShotTimer::fire);
}

void OneShotTimer::start(int intervalMs, std::function<void()> action) {
    _action = std::move(action);
    _interval = intervalMs;
    if (_manual) {
        _manualPending = true;
        return;
    }
    _timer.start(intervalMs);
}

void OneShotTimer::cancel() {
    _timer.stop();
    _manualPending = false;
    _action = nullptr;
}

bool OneShotTimer::fireNow() {
    if (!isPending()) return false;
    fire();
    return true;
}

void OneShotTimer::setHeld(bool held) {
    if (_manual == held) return;
    _manual = held;
    if (held && _timer.isActive()) {
        _timer.stop();
        _manualPending = true;
    } else if (!held && _manualPending) {
        _manualPending = false;
        // Waits the full interval again, not what was left when the timer was held.
        _timer.start(_interval);
    }
}

void OneShotTimer::fire() {
    _timer.stop();
    _manualPending = false;
    // The action may start this timer again; take it out first.
    auto action = std::move(_action);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    _action = nullptr;
    if (action) action();
}

}  // namespace pos
