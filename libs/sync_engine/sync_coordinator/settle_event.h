#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>

namespace pos {

// An event that happens once and can be awaited on the event loop: the first of several racing outcomes fires
// it. The waiter resumes from the event loop, never inside fire(), so whoever fires (a timer, a cancellation
// listener) has returned before the waiter goes on and perhaps destroys it. Awaiting after that returns at once.
class SettleEvent : public QObject {
    Q_OBJECT
public:
    bool hasFired() const { return _fired; }
    void fire();
    QCoro::Task<void> wait();

signals:
    void fired();

private:
    bool _fired = false;
    bool _delivered = false;
};

}  // namespace pos
