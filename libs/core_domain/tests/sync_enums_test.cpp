/*
 * Checks how sync enums are read from text and printed. State and conflict status are parsed
 * tolerantly with a default for unknown input, while an operation name must match exactly or the
 * lookup throws.
 */
#include <gtest/gtest.h>

#include "core_domain/enums/sync_conflict_status.h"
#include "core_domain/enums/sync_operation.h"
#include "core_domain/enums/sync_state.h"
#include "core_domain/errors.h"

namespace pos {
namespace {

TEST(SyncEnumsTest, TolerantStateAndConflictParsers) {
    struct Case { std::optional<std::string> in; SyncState out; };
    // Case and hyphens are ignored, but spaces are not trimmed: " synced" falls back to pending,
    // so a padded value reads as work still to be done.
    const Case states[] = {
        {std::nullopt, SyncState::pending}, {"", SyncState::pending},          {"SYN-CING", SyncState::syncing},
        {"Failed", SyncState::failed},      {" synced", SyncState::pending},   {"lost", SyncState::pending},
    };
    for (const auto& c : states) EXPECT_EQ(syncStateFromName(c.in), c.out) << c.in.value_or("null");
    EXPECT_EQ(syncConflictStatusFromName("needs_review"), SyncConflictStatus::needsReview);
    EXPECT_EQ(syncConflictStatusFromName("NEEDS-REVIEW"), SyncConflictStatus::needsReview);
    EXPECT_EQ(syncConflictStatusFromName("unknown"), SyncConflictStatus::none);
    EXPECT_EQ(toString(SyncState::pending), "SyncState.pending");
    EXPECT_EQ(toString(SyncConflictStatus::needsReview), "SyncConflictStatus.needsReview");
}

TEST(SyncEnumsTest, OperationIsLookedUpExactly) {
    // The enumerator ends in an underscore because delete is a C++ keyword; the text form leaves
    // it out.
    EXPECT_EQ(syncOperationByName("delete"), SyncOperation::delete_);
    EXPECT_EQ(toString(SyncOperation::delete_), "SyncOperation.delete");
    EXPECT_THROW(syncOperationByName("Delete"), ArgumentError);
    EXPECT_THROW(syncOperationByName("upsert"), ArgumentError);
}

}  // namespace
}  // namespace pos
