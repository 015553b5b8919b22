/*
 * Checks single fields and the shape each live state allows, working on plain field structs and a
 * label that opens the error message. The lifecycle check tests the fields and their pairing
 * first, then matches the state name and judges the shape for it, so the shape code can rely on
 * UTC times and paired lease fields. Cloud ids are checked apart from that. The first broken rule
 * throws.
 */
#include "data_local/outbox/sync_task_row_rules.h"

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"

namespace pos::outbox {

namespace {

// Thirty minutes in microseconds, 1,800,000,000; the 64-bit first factor keeps the product from
// being computed in a narrower type.
constexpr std::int64_t kMaxLeaseMicros = std::int64_t{30} * 60 * 1'000'000;

[[noreturn]] void failRule(std::string_view label, std::string_view what) {
    throw StateError(std::string(label) + std::string(what));
}

bool isSet(const std::optional<std::string>& value) { return value.has_value(); }

bool isSyncTaskShapeValid(const SyncTaskLifecycleFields& f) {
    const bool leased = f.leaseClaimedAt.has_value() || f.leaseAttemptId.has_value();
    if (f.state == "pending") {
        if (isSet(f.lastError) || f.nextAttemptAt || leased) return false;
        if (!f.requiresManagerReview) return true;
        // A pending task may be marked for review only if its payload names the device it was
        // restored from and no adoption is recorded yet.
        return !f.reviewAdoptedAt && !isSet(f.reviewAdoptedByUserId) && !isSet(f.reviewAdoptedByRole) &&
               hasRestoredFromDeviceProvenance(f.payloadJson);
    }
    if (f.state == "syncing") {
        if (isSet(f.lastError) || f.requiresManagerReview) return false;
        // Syncing without a lease is accepted only at a retry count of 0; from 1 on the full lease
        // is needed.
        const bool leaseless = f.retryCount == 0 && !leased && !f.nextAttemptAt;
        // With a claim at 10:00:00, a next attempt at 10:30:00 still passes; one microsecond later
        // fails, and so does a next attempt equal to the claim.
        const bool withLease =
            f.leaseClaimedAt && f.leaseAttemptId && f.nextAttemptAt && f.nextAttemptAt->isAfter(*f.leaseClaimedAt) &&
            f.nextAttemptAt->microsecondsSinceEpoch() - f.leaseClaimedAt->microsecondsSinceEpoch() <= kMaxLeaseMicros;
        return leaseless || withLease;
    }
    if (f.state == "failed") return f.retryCount >= 1 && !text::isBlankOrNull(f.lastError);
    // conflict
    return !text::isBlankOrNull(f.lastError) && !f.nextAttemptAt && f.requiresManagerReview;
}

}  // namespace

const std::string& requireCanonicalMutationId(const std::optional<std::string>& value, std::string_view label,
                                              std::size_t maxLength) {
    if (!value) throw StateError(std::string(label) + " must not be null");
    return canonical_id::require(*value, label, maxLength);
}

bool isCanonicalSyncLeaseAttemptId(std::string_view text) {
    constexpr std::string_view kPrefix = "lease_";
    // Six prefix characters and 32 lowercase hex digits, 38 in all; the length test comes first,
    // so substr never starts past the end.
    if (text.size() != kPrefix.size() + 32 || text.substr(0, kPrefix.size()) != kPrefix) return false;
    for (char c : text.substr(kPrefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool hasRestoredFromDeviceProvenance(std::string_view payloadJson) {
    // With exceptions turned off, bad JSON gives a discarded value, so a malformed payload answers
    // false instead of throwing.
    const auto payload = nlohmann::json::parse(payloadJson, nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) return false;
    const auto member = payload.find("restoredFromDeviceId");
    if (member == payload.end() || !member->is_string()) return false;
    const auto& value = member->get_ref<const std::string&>();
    return !value.empty() && text::trim(value) == value;
}

void validateSyncTaskCloudMappingFields(const SyncTaskCloudMapping& m, std::string_view label) {
    const std::pair<std::string_view, const std::optional<std::string>*> fields[] = {
        {"cloud_record_id", &m.cloudRecordId}, {"cloud_tenant_id", &m.cloudTenantId},
        {"cloud_store_id", &m.cloudStoreId},   {"cloud_branch_id", &m.cloudBranchId},
        {"cloud_device_id", &m.cloudDeviceId},
    };
    for (const auto& [column, value] : fields) {
        if (*value && (value->value().empty() || text::trim(**value) != **value)) {
            failRule(label, " " + std::string(column) + " must be canonical non-empty text when present");
        }
    }
    // Each isSet adds 0 or 1, so the sum must be 0 or 4: three ids set gives 3 and fails.
    const int scopeCount =
        isSet(m.cloudTenantId) + isSet(m.cloudStoreId) + isSet(m.cloudBranchId) + isSet(m.cloudDeviceId);
    if (scopeCount > 0 && scopeCount < 4) {
        failRule(label, " cloud tenant, store, branch, and device identities must be supplied together");
    }
    // The sum is 0 or 4 here. A scope without a record id passes; a record id without a scope does
    // not.
    if (isSet(m.cloudRecordId) && scopeCount == 0) {
        failRule(label, " cloud record identity requires the complete cloud scope tuple");
    }
}

void validateSyncTaskLifecycleFields(const SyncTaskLifecycleFields& f, std::string_view label) {
    if (!f.createdAt.isUtc()) failRule(label, " created_at must use UTC");
    if (f.retryCount < 0) failRule(label, " retry_count cannot be negative");
    if (f.sequenceNumber && *f.sequenceNumber < 1) failRule(label, " sequence_number must be positive");
    if (isSet(f.reviewAdoptedByUserId) != isSet(f.reviewAdoptedByRole)) {
        failRule(label, " review adopter user and role must be paired");
    }
    if (f.reviewAdoptedAt && !f.reviewAdoptedAt->isUtc()) failRule(label, " review adoption timestamp must use UTC");
    if (f.leaseClaimedAt.has_value() != isSet(f.leaseAttemptId)) {
        failRule(label, " lease claim and token must be paired");
    }
    if (f.leaseClaimedAt && (!f.leaseClaimedAt->isUtc() || f.leaseClaimedAt->isBefore(f.createdAt))) {
        failRule(label, " lease claim chronology is invalid");
    }
    if (f.leaseAttemptId && !isCanonicalSyncLeaseAttemptId(*f.leaseAttemptId)) {
        failRule(label, " lease attempt identity is not canonical");
    }
    if (f.nextAttemptAt && !f.nextAttemptAt->isUtc()) failRule(label, " next-attempt timestamp must use UTC");

    static const std::pair<std::string_view, std::string_view> kShapeMessages[] = {
        {"pending", " pending shape is invalid"},
        {"syncing", " syncing lease shape is invalid"},
        {"failed", " failed retry shape is invalid"},
        {"conflict", " conflict quarantine shape is invalid"},
    };
    // The table admits only the four known names before the shape is judged; isSyncTaskShapeValid
    // treats whatever is left after pending, syncing and failed as conflict.
    for (const auto& [state, message] : kShapeMessages) {
        if (f.state != state) continue;
        if (!isSyncTaskShapeValid(f)) failRule(label, message);
        return;
    }
    failRule(label, " has unsupported live state: " + f.state);
}

}  // namespace pos::outbox
