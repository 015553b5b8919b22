#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/services/canonical_identity.h"
#include "core_domain/value_objects/date_time.h"

// Rules every live outbox row obeys, whoever writes or reads it; shared by the outbox operations and the row
// audits. Each check throws StateError with a message that begins with the caller's label.
namespace pos::outbox {

inline constexpr std::size_t kCanonicalIdentityMaxLength = canonical_id::kDefaultMaxLength;

// The set value when canonical_id::require accepts it; a null value throws "<label> must not be null".
const std::string& requireCanonicalMutationId(const std::optional<std::string>& value, std::string_view label,
                                              std::size_t maxLength = kCanonicalIdentityMaxLength);

// "lease_" followed by exactly 32 lower-case hex digits.
bool isCanonicalSyncLeaseAttemptId(std::string_view text);

// The payload is a JSON object whose "restoredFromDeviceId" is a trimmed, non-empty text.
bool hasRestoredFromDeviceProvenance(std::string_view payloadJson);

struct SyncTaskCloudMapping {
    std::optional<std::string> cloudRecordId{};
    std::optional<std::string> cloudTenantId{};
    std::optional<std::string> cloudStoreId{};
    std::optional<std::string> cloudBranchId{};
    std::optional<std::string> cloudDeviceId{};
};

// Each cloud id set is non-empty and trimmed; the four cloud scope ids come together; a cloud record id needs them.
void validateSyncTaskCloudMappingFields(const SyncTaskCloudMapping& mapping, std::string_view label);

struct SyncTaskLifecycleFields {
    DateTime createdAt{};
    std::optional<std::string> lastError{};
    std::optional<std::string> leaseAttemptId{};
    std::optional<DateTime> leaseClaimedAt{};
    std::optional<DateTime> nextAttemptAt{};
    std::string payloadJson{};
    bool requiresManagerReview = false;
    std::int64_t retryCount = 0;
    std::optional<DateTime> reviewAdoptedAt{};
    std::optional<std::string> reviewAdoptedByRole{};
    std::optional<std::string> reviewAdoptedByUserId{};
    std::optional<std::int64_t> sequenceNumber{};
    // Raw text so a stored row's value can be judged as found.
    std::string state{};
};

// Chronology, pairing and the per-state shape of a live task.
void validateSyncTaskLifecycleFields(const SyncTaskLifecycleFields& fields, std::string_view label);

}  // namespace pos::outbox
