#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace pos {

// A single pending delayed action (a submit delay, a hover delay). Starting again replaces the pending one. Tests
// run the pending action with fireNow() instead of waiting, so nothing depends on how fast the machine is.
class OneShotTimer : public QObject {
    Q_OBJECT
public:
    explicit OneShotTimer(QObject* parent = nullptr);

    void start(int intervalMs, std::function<void()> action);
    void cancel();
    bool isPending() const { return _manual ? _manualPending : _timer.isActive(); }
    // The interval of the pending (or last) start.
    int intervalMs() const { return _interval; }
    // Runs the pending action at once, as if its interval had passed; false when nothing is pending.
    bool fireNow();
    // Held: a start only records the pending action and time never runs it; only fireNow() does. Tests hold a
    // timer when a slow machine could otherwise let it fire while they are still looking at the pending state.
    void setHeld(bool held);

private:
    void fire();

    QTimer _timer;
    std::function<void()> _action;
    int _interval = 0;
    bool _manual = false;
    bool _manualPending = false;
};

}  // namespace pos
