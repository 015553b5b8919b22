#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>

#include "data_local/outbox/live_sync_task_counts.h"
#include "data_local/store/scope_filter.h"
#include "data_local/store/store_change_stamp.h"
#include "providers/read_beside.h"

namespace pos {

class ControllerContext;

// The live task counts the screens show (the status bar and the sync labels ask at every refresh). A small outbox
// is counted when asked; the store keeps that count until a write. A large one takes a pass over the whole outbox,
// a twentieth of a second at a hundred thousand tasks, at the first ask and after every write of a shop that was
// offline for weeks: it is counted beside the screens, which are told when the new counts arrive. Meanwhile the last
// counts are shown, or before the first ones those of the tasks a bounded look found (each figure short of the
// whole, none over it). Commands that act on the counts ask the store.
class ShownSyncCounts {
public:
    static constexpr std::int64_t kCountedBesideFrom = 5'000;

    explicit ShownSyncCounts(ControllerContext& context, std::int64_t countedBesideFrom = kCountedBesideFrom);
    ~ShownSyncCounts();
    ShownSyncCounts(const ShownSyncCounts&) = delete;
    ShownSyncCounts& operator=(const ShownSyncCounts&) = delete;

    LiveSyncTaskCounts counts(const ScopeFilter& scope);
    // While a count runs beside the screens.
    bool isCounting() const { return _read.running(); }

private:
    struct Kept {
        std::optional<StoreChangeStamp> stamp;  // none while only looked at: counted beside at every ask till then
        ScopeFilter scope;
        LiveSyncTaskCounts counts;
    };
    LiveSyncTaskCounts firstCounts(const ScopeFilter& scope, bool inTransaction);
    void countBeside(const StoreChangeStamp& stamp, const ScopeFilter& scope);

    ControllerContext& _context;
    std::int64_t _countedBesideFrom;
    std::optional<Kept> _kept;
    QObject _answers;                         // where the worker's answer is delivered; gone with this object
    BesideRead _read;  // last: joined before the members above go
};

}  // namespace pos
