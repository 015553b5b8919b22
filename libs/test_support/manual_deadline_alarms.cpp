/*
 * Keeps a registry of started alarms, which a ManualDeadlineAlarms object shares with the alarms
 * its factory makes. Starting an alarm enters it, ringing or destroying it takes it out, and
 * ringAll works through a copy. Each alarm co-owns the registry, so it may outlive the object
 * whose factory made it.
 */
#include "test_support/manual_deadline_alarms.h"

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace pos::test {

namespace {

class ManualAlarm;

}  // namespace

struct ManualDeadlineAlarms::Shared {
    std::set<ManualAlarm*> armed;
    std::chrono::milliseconds lastInterval{0};
};

namespace {

class ManualAlarm final : public DeadlineAlarm {
public:
    explicit ManualAlarm(std::shared_ptr<ManualDeadlineAlarms::Shared> shared) : _shared(std::move(shared)) {}
    // Without the erase the set would keep a dangling pointer for ringAll to call.
    ~ManualAlarm() override { _shared->armed.erase(this); }

    void start(std::chrono::milliseconds after, std::function<void()> expired) override {
        _expired = std::move(expired);
        _shared->lastInterval = after;
        _shared->armed.insert(this);
    }
    void ring() {
        // The alarm leaves the set and its action moves to a local before the call, so the action
        // may start this alarm again or destroy it; no member is touched afterwards.
        _shared->armed.erase(this);
        const std::function<void()> expired = std::move(_expired);
        if (expired) expired();
    }

private:
    std::shared_ptr<ManualDeadlineAlarms::Shared> _shared;
    std::function<void()> _expired;
};

}  // namespace

ManualDeadlineAlarms::ManualDeadlineAlarms() : _shared(std::make_shared<Shared>()) {}

DeadlineAlarmFactory ManualDeadlineAlarms::factory() const {
    return [shared = _shared]() -> std::unique_ptr<DeadlineAlarm> { return std::make_unique<ManualAlarm>(shared); };
}

std::size_t ManualDeadlineAlarms::ringAll() {
    // A copy, because actions change the set during the walk. An alarm whose action starts it
    // again stays armed for the next call.
    const std::vector<ManualAlarm*> due(_shared->armed.begin(), _shared->armed.end());
    std::size_t rung = 0;
    for (ManualAlarm* alarm : due) {
        // An earlier alarm's action may have destroyed a later one.
        if (!_shared->armed.contains(alarm)) continue;
        alarm->ring();
        ++rung;
    }
    return rung;
}

std::size_t ManualDeadlineAlarms::armed() const { return _shared->armed.size(); }

std::chrono::milliseconds ManualDeadlineAlarms::lastInterval() const { return _shared->lastInterval; }

}  // namespace pos::test
