#pragma once

#include <string>
#include <string_view>

#include "data_local/schema/guard_sql.h"

// SQL conditions about outbox rows that several guards share. `row` arguments are a row alias or NEW/OLD.
namespace pos::schema::outbox_sql {

using guard_sql::Columns;

// tenant_id, store_id, branch_id, device_id
const Columns& scopeColumns();
// cloud_record_id, cloud_tenant_id, cloud_store_id, cloud_branch_id, cloud_device_id
const Columns& cloudColumns();
// review_adopted_at, review_adopted_by_user_id, review_adopted_by_role
const Columns& adoptionColumns();
// remote_status_code, remote_outcome, remote_error_code, remote_operation_id
const Columns& resolutionRemoteColumns();

// Every column of an acknowledgement, in table order.
const Columns& syncedHistoryColumns();
// Every column of a resolution, in table order.
const Columns& resolvedHistoryColumns();

inline constexpr std::string_view kSupersededReason = "superseded by newer local mutation before remote replay";

// Each cloud id null or non-empty and trimmed; the four cloud scope ids all set or none; a cloud record id only
// with a cloud tenant.
std::string canonicalCloudMapping(std::string_view row);
// Status 200-299, outcome APPLIED or DUPLICATE, no error code.
std::string successfulAcknowledgementOutcome(std::string_view row);
// Status 300-599, outcome REJECTED, a well-shaped error code; the operation id shaped, and when
// `requireOperationId` is false, also allowed to be null.
std::string remoteRejectionOutcome(std::string_view row, bool requireOperationId);
// The lease window of an acknowledgement: claim not before creation, claim <= synced < expiry, and the expiry
// at most 30 minutes after the claim.
std::string leaseWindow(std::string_view claimedAt, std::string_view expiresAt, std::string_view syncedAt,
                        std::string_view createdAt);
// An acknowledgement `ack` mirrors the live row `live` column for column, its lease included (no outcome test).
std::string acknowledgementMirrorsLive(std::string_view ack, std::string_view live);
// A resolution `res` mirrors the live row `live` and records one of its terminal dispositions.
std::string resolutionDispositionOfLive(std::string_view res, std::string_view live, bool requireOperationId);
// EXISTS: the live task still holds exactly the acknowledgement's attempt, syncing, inside the lease window.
std::string exactCurrentLiveAttemptExists(std::string_view ack);
// EXISTS: the movement id is listed by an 'adjusted' stock conflict event with verified evidence.
std::string verifiedAdjustmentMovementExists(std::string_view movementId);
// Two rows share a task identity: equal task ids, or the same non-null idempotency key or sequence number.
std::string sharesTaskIdentity(std::string_view aTaskId, std::string_view a, std::string_view bTaskId,
                               std::string_view b);

}  // namespace pos::schema::outbox_sql
