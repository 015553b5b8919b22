#include "design_system/foundation/one_shot_timer.h"

namespace pos {

OneShotTimer::OneShotTimer(QObject* parent) : QObject(parent) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &OneShotTimer::fire);
}

void OneShotTimer::start(int intervalMs, std::function<void()> action) {
    _action = std::move(action);
    _timer.start(intervalMs);
}

void OneShotTimer::cancel() {
    _timer.stop();
    _action = nullptr;
}

bool OneShotTimer::fireNow() {
    if (!_timer.isActive()) return false;
    fire();
    return true;
}

void OneShotTimer::fire() {
    _timer.stop();
    // The action may start this timer again; take it out first.
    auto action = std::move(_action);
    _action = nullptr;
    if (action) action();
}

}  // namespace pos
