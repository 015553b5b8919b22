/*
 * Keeps the revision a sync pull has reached, one row for each combination of transport key,
 * tenant, store, branch and device. Reading and saving both pass their arguments through
 * requirePullCheckpointKey, so a missing or non-canonical part throws before the table is queried.
 * A save reads the stored revision, compares and writes within one transaction, and refuses a
 * numeric step backwards. Revisions stay text in the table; numbers are derived only for that
 * comparison.
 */
#include "data_local/store/sqlite_local_store.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/services/canonical_identity.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

// Absent and non-canonical values end in the same StateError, so callers go on with a plain string
// and need no null handling.
std::string requireCanonicalPullCheckpointPart(const std::optional<std::string>& value, std::string_view label,
                                               std::size_t maxLength) {
    if (!value || !canonical_id::isCanonical(*value, maxLength)) {
        throw StateError(std::string(label) + " must be canonical.");
    }
    return *value;
}

struct PullCheckpointKey {
    std::string transportKey, tenantId, storeId, branchId, deviceId;
};

// Parameters come in a different order from the key's fields and share one type, so a swapped pair
// would still compile. Each field is therefore assigned by name, with a label that tells the parts
// apart in the error.
PullCheckpointKey requirePullCheckpointKey(const std::optional<std::string>& branchId,
                                           const std::optional<std::string>& deviceId,
                                           const std::optional<std::string>& storeId,
                                           const std::optional<std::string>& tenantId,
                                           const std::optional<std::string>& transportKey) {
    const auto require = requireCanonicalPullCheckpointPart;
    PullCheckpointKey key;
    key.transportKey = require(transportKey, "Sync pull transport key", 64);
    key.tenantId = require(tenantId, "Sync pull tenant ID", 512);
    key.storeId = require(storeId, "Sync pull store ID", 512);
    key.branchId = require(branchId, "Sync pull branch ID", 512);
    key.deviceId = require(deviceId, "Sync pull device ID", 512);
    return key;
}

// Binds the five key parts from parameter 1 on, in key column order.
void bindPullCheckpointKey(SQLite::Statement& statement, const PullCheckpointKey& key) {
    int index = 1;
    for (const std::string* part : {&key.transportKey, &key.tenantId, &key.storeId, &key.branchId, &key.deviceId}) {
        statement.bind(index++, *part);
    }
}

std::optional<std::string> storedPullRevision(SQLite::Database& db, const PullCheckpointKey& key) {
    SQLite::Statement query(db,
                            "SELECT revision FROM sync_pull_checkpoints WHERE transport_key = ? AND tenant_id = ? "
                            "AND store_id = ? AND branch_id = ? AND device_id = ? LIMIT 1");
    bindPullCheckpointKey(query, key);
    // Nullopt means that no revision has been saved for this key; the two callers treat that as a
    // start, not as an error.
    if (!query.executeStep()) return std::nullopt;
    return query.getColumn(0).getString();
}

// Decimal digits with an optional sign, or hexadecimal digits after "0x"; nullopt otherwise or beyond 64 bits.
std::optional<std::int64_t> pullRevisionAsInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal, stops at the "x" and
    // gives nullopt. The sign is already gone here, so "-0x10" becomes -16.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    // The magnitude is parsed unsigned so that it can hold 9223372036854775808, one more than
    // INT64_MAX, which the lowest negative value needs. from_chars accepts no sign for an unsigned
    // type, so a second sign, as in "+-5", fails.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // from_chars stops at the first character that is no digit and still reports success, so "12a"
    // is caught only by comparing end with the end of the text.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (!negative) {
        if (magnitude > kMaxPositive) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    // INT64_MIN is returned directly because its magnitude does not fit a positive int64 that
    // could then be negated.
    return magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::string SqliteLocalStore::_requireSyncPullCheckpointPart(const std::optional<std::string>& value,
                                                             std::string_view label, std::size_t maxLength) {
    return requireCanonicalPullCheckpointPart(value, label, maxLength);
}

std::string SqliteLocalStore::getSyncPullCheckpoint(const std::optional<std::string>& branchId,
                                                    const std::optional<std::string>& deviceId,
                                                    const std::optional<std::string>& storeId,
                                                    const std::optional<std::string>& tenantId,
                                                    const std::optional<std::string>& transportKey) {
    const PullCheckpointKey key = requirePullCheckpointKey(branchId, deviceId, storeId, tenantId, transportKey);
    const std::optional<std::string> stored = storedPullRevision(connection(), key);
    // A key without a row reads as revision "0", so callers need no separate case for the first
    // pull.
    if (!stored) return "0";
    // The stored text is held to the same canonical rule as input, so a malformed row throws
    // instead of being returned as a checkpoint.
    return _requireSyncPullCheckpointPart(stored, "Persisted sync pull revision");
}

void SqliteLocalStore::saveSyncPullCheckpoint(const std::optional<std::string>& branchId,
                                              const std::optional<std::string>& deviceId,
                                              const std::optional<std::string>& revision,
                                              const std::optional<std::string>& storeId,
                                              const std::optional<std::string>& tenantId,
                                              const std::optional<std::string>& transportKey) {
    const PullCheckpointKey key = requirePullCheckpointKey(branchId, deviceId, storeId, tenantId, transportKey);
    const std::string next = _requireSyncPullCheckpointPart(revision, "Sync pull revision");
    const std::string updatedAt = _clock->nowUtc().toIso8601();
    runInImmediateTransaction([&] {
        // Read inside the transaction that writes, so the comparison and the upsert work on the
        // same state of the row.
        if (const std::optional<std::string> stored = storedPullRevision(connection(), key)) {
            const std::string current = _requireSyncPullCheckpointPart(stored, "Persisted sync pull revision");
            const auto currentNumber = pullRevisionAsInteger(current);
            const auto nextNumber = pullRevisionAsInteger(next);
            // Numbers, not text, decide: from "10" to "9" is refused although "9" sorts after "10"
            // as text. An equal revision passes and renews updated_at. If either side is not an
            // integer, no order is checked.
            if (currentNumber && nextNumber && *nextNumber < *currentNumber) {
                throw StateError("Sync pull checkpoint cannot move backwards from " + current + " to " + next + ".");
            }
        }
        CachedStatement upsert = _statement(
            "INSERT INTO sync_pull_checkpoints (transport_key, tenant_id, store_id, branch_id, "
            "device_id, revision, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (transport_key, tenant_id, store_id, branch_id, device_id) "
            "DO UPDATE SET revision = excluded.revision, updated_at = excluded.updated_at");
        bindPullCheckpointKey(upsert, key);
        // The key takes parameters 1 to 5, so revision and time follow at 6 and 7; a change to the
        // column list must keep these in step.
        upsert.bind(6, next);
        upsert.bind(7, updatedAt);
        upsert.exec();
    });
}

}  // namespace pos
