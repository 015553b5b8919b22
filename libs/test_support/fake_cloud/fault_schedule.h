#pragma once

#include <chrono>
#include <cstdint>
#include <random>

namespace pos::test {

// What a fake server does to one answer.
enum class Fault {
    none,
    // Handle the request (a change is stored), then abort the connection without answering.
    drop,
    // Answer after `delay`, which may be longer than the client waits.
    delay,
    // Answer with the previous answer of the same route (another task's receipt, the previous page).
    repeat,
};

struct FaultDecision {
    Fault fault = Fault::none;
    std::chrono::milliseconds delay{0};
};

// A seeded, repeatable draw of faults: the same seed gives the same faults for the same sequence of requests.
// Rates are fractions of all answers; a late delay is one the client is expected to give up on.
struct FaultSchedule {
    std::uint32_t seed = 1;
    double dropRate = 0;
    double delayRate = 0;
    double lateRate = 0;
    double repeatRate = 0;
    std::chrono::milliseconds shortDelay{20};
    std::chrono::milliseconds lateDelay{1000};

    bool active() const { return dropRate + delayRate + lateRate + repeatRate > 0; }
};

class FaultDraw {
public:
    explicit FaultDraw(const FaultSchedule& schedule) : _schedule(schedule), _random(schedule.seed) {}

    FaultDecision next() {
        const double roll = std::uniform_real_distribution<double>(0.0, 1.0)(_random);
        double edge = _schedule.dropRate;
        if (roll < edge) return {Fault::drop};
        if (roll < (edge += _schedule.repeatRate)) return {Fault::repeat};
        if (roll < (edge += _schedule.lateRate)) return {Fault::delay, _schedule.lateDelay};
        if (roll < (edge += _schedule.delayRate)) {
            const auto span = static_cast<int>(_schedule.shortDelay.count());
            return {Fault::delay, std::chrono::milliseconds(std::uniform_int_distribution<int>(0, span)(_random))};
        }
        return {};
    }

private:
    FaultSchedule _schedule;
    std::mt19937 _random;
};

}  // namespace pos::test
