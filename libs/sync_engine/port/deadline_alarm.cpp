/*
 * Runs a deadline callback from a single-shot QTimer, so it can ring only while the thread's event
 * loop runs.
 */
#include "sync_engine/port/deadline_alarm.h"

#include <QTimer>

namespace pos {

namespace {

class TimerDeadlineAlarm final : public DeadlineAlarm {
public:
    TimerDeadlineAlarm() { _timer.setSingleShot(true); }

    void start(std::chrono::milliseconds after, std::function<void()> expired) override {
        // Without this, a second start would leave the earlier callback connected and both would
        // run.
        _timer.disconnect();
        QObject::connect(&_timer, &QTimer::timeout, std::move(expired));
        _timer.start(after);
    }

private:
    QTimer _timer;
};

}  // namespace

std::unique_ptr<DeadlineAlarm> makeTimerDeadlineAlarm() { return std::make_unique<TimerDeadlineAlarm>(); }

}  // namespace pos
