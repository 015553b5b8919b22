/*
 * A plain value record whose members all start with usable defaults: pending, no attempts made,
 * and null for the next attempt, last error, response and sync time.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/enums/hotel_offline_mutation_state.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One hotel request queued while the hotel service is unreachable, replayed later in sequence order.
struct HotelOfflineMutation {
    std::string id{};
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};
    std::int64_t sequenceNumber = 0;
    std::string path{};
    std::string permissionCode{};
    std::string requestJson{};
    std::optional<std::string> idempotencyKey{};
    HotelOfflineMutationState state = HotelOfflineMutationState::pending;
    std::int64_t attemptCount = 0;
    DateTime createdAt{};
    DateTime updatedAt{};
    std::optional<DateTime> nextAttemptAt{};
    std::optional<std::string> lastError{};
    std::optional<std::string> responseJson{};
    std::optional<DateTime> syncedAt{};

    // Compares every member, bookkeeping included, so a copy that differs only in attemptCount or
    // updatedAt is not equal to its source.
    bool operator==(const HotelOfflineMutation&) const = default;
};

}  // namespace pos
