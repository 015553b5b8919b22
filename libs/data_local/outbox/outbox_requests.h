#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/entities/synced_sync_task_record.h"
#include "core_domain/value_objects/date_time.h"

// Arguments of the store's outbox operations.
namespace pos::outbox {

// How enqueue numbers a task.
enum class SyncSequenceAssignment {
    // The task's own number (or none), as the caller prepared it before its transaction.
    asGiven,
    // A number taken inside the writing transaction: the task's own when it is still ahead of every live and
    // archived number, else the next free one; a task already known by its id keeps its stored number. An
    // interleaved write between the caller's reading of the next number and its commit then cannot collide.
    nextFree,
};

// How a failed delivery attempt is recorded.
struct SyncAttemptFailure {
    // Earliest retry; none for manager review or an immediate retry.
    std::optional<DateTime> nextAttemptAt{};
    bool requiresManagerReview = false;
};

// The live tasks of one entity. A null tenant or store matches nothing; a given device also admits rows without
// one.
struct LiveSyncEntityQuery {
    std::string entityType{};
    std::string entityId{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
};

// What the remote side answered for a delivered task.
struct SuccessfulSyncAcknowledgement {
    std::string remoteOutcome{};
    std::int64_t remoteStatusCode = 0;
    std::optional<std::string> responseBody{};
    // Empty: "synced_" + task id + "_" + syncedAt in microseconds since the epoch.
    std::string syncReceiptId{};
    DateTime syncedAt{};
    // The caller's copy of the leased task.
    SyncTask task{};
};

}  // namespace pos::outbox
