#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Conflict marker of a sync task or stock movement.
enum class SyncConflictStatus { none, detected, resolved, needsReview };

inline constexpr std::array<SyncConflictStatus, 4> kSyncConflictStatuses = {
    SyncConflictStatus::none, SyncConflictStatus::detected, SyncConflictStatus::resolved,
    SyncConflictStatus::needsReview};

std::string_view name(SyncConflictStatus value);
// "SyncConflictStatus.needsReview"
std::string toString(SyncConflictStatus value);
// Tolerant as syncStateFromName: "needs_review", "needs-review" and "NEEDSREVIEW" give needsReview; else none.
SyncConflictStatus syncConflictStatusFromName(const std::optional<std::string>& text);

}  // namespace pos
