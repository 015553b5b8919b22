#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// How far the opening of a store has come through its full checks (a new, upgraded or restored file), for a
// start-up screen that would otherwise show nothing for minutes on a long history. Listeners are per thread: the
// store opens on the thread that constructs it.
namespace pos {

struct StoreOpenProgress {
    std::string_view step;     // what is being checked, as a cashier may read it
    std::int64_t done = 0;     // rows checked so far in this step
    std::int64_t total = 0;    // about how many rows the step has; 0 when unknown
};

using StoreOpenProgressListener = std::function<void(const StoreOpenProgress&)>;

// Hears the store openings on this thread while it lives; an inner scope takes over until it ends.
class StoreOpenProgressScope {
public:
    explicit StoreOpenProgressScope(StoreOpenProgressListener listener);
    ~StoreOpenProgressScope();
    StoreOpenProgressScope(const StoreOpenProgressScope&) = delete;
    StoreOpenProgressScope& operator=(const StoreOpenProgressScope&) = delete;

private:
    StoreOpenProgressListener _listener;
    StoreOpenProgressListener* _previous;
};

namespace store_open_progress {

// Tells this thread's listener, if any. A listener that throws stops the opening like any other failure.
void report(std::string_view step, std::int64_t done, std::int64_t total);
bool listening();

}  // namespace store_open_progress

}  // namespace pos
