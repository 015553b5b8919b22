#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pos {

// What a pull drain applied: items over all pages, the next revision of the last page applied, whether the drain
// reached a page without more, and whether it stopped at the page cap. Its nextRevision is always a safe
// checkpoint: every page up to it was applied whole.
struct PosMaterializedPullDrainReport {
    int appliedCount = 0;
    int rejectedCount = 0;
    std::string nextRevision{};
    bool completed = false;
    bool pageLimitReached = false;

    bool operator==(const PosMaterializedPullDrainReport&) const = default;
};

// Called after each page the drain applied, with the progress so far: the place to store the page's next revision
// as the pull checkpoint, so a drain that stops later (page cap, a page it cannot apply, a dropped answer) does not
// read the same pages again next time. Revisions never move backwards.
using PosMaterializedPullCheckpointSink = std::function<void(const PosMaterializedPullDrainReport& progress)>;

// A drain that stopped short of a complete, clean read. progress() tells what it applied before it stopped (its
// nextRevision is the last safe checkpoint: the starting revision when no page was applied).
class PosMaterializedPullDrainStoppedException : public std::runtime_error {
public:
    PosMaterializedPullDrainStoppedException(const std::string& message, PosMaterializedPullDrainReport progress)
        : std::runtime_error(message), _progress(std::move(progress)) {}
    const PosMaterializedPullDrainReport& progress() const { return _progress; }

private:
    PosMaterializedPullDrainReport _progress;
};

// A page with items that failed their checks: nothing of that page was written.
class PosMaterializedPullCheckpointException final : public PosMaterializedPullDrainStoppedException {
public:
    explicit PosMaterializedPullCheckpointException(PosMaterializedPullDrainReport progress)
        : PosMaterializedPullDrainStoppedException(kMessage, std::move(progress)) {}
    static constexpr const char* kMessage = "Materialized sync pull met a page it could not apply.";
};

// A page that says more follows without a usable new cursor, or the page cap reached (progress().pageLimitReached).
class PosMaterializedPullIncompleteDrainException final : public PosMaterializedPullDrainStoppedException {
public:
    explicit PosMaterializedPullIncompleteDrainException(PosMaterializedPullDrainReport progress)
        : PosMaterializedPullDrainStoppedException(kMessage, std::move(progress)) {}
    static constexpr const char* kMessage = "Materialized sync pull stopped before its last page.";
};

}  // namespace pos
