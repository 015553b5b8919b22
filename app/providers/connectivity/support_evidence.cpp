/*
 * Turns an audit event of a support session into a pending sync task. The support session hands
 * this preparer to the audit trail, which calls it with the event and the session's principal. The
 * payload joins the event's facts, the pass and profile of the principal, and the register's
 * current scope.
 */
#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "providers/connectivity/support_session.h"
#include "providers/controller_context.h"
#include "sync_engine/sync_coordinator.h"

// The evidence of a session opened from an offline pass: the facts of each audited support action and a digest of
// its details, carried to the shop's sync partner by a sync task written with the audit event.
namespace pos {

// Matches the whole event type; whatever is not listed, such as "nelbar.support.pass.rejected",
// becomes ACTION. The payload also carries the raw event type, so the two stay distinguishable.
std::string SupportSession::offlineNelbarSupportEvidenceType(std::string_view eventType) {
    if (eventType == "nelbar.support.pass.activated") return "ACTIVATED";
    if (eventType == "nelbar.support.session.expired") return "EXPIRED";
    if (eventType == "nelbar.support.session.revoked") return "REVOKED";
    if (eventType == "nelbar.support.session.ended") return "ENDED";
    if (eventType == "nelbar.support.online.authority_ended") return "AUTHORITY_ENDED";
    return "ACTION";
}

SyncTask SupportSession::prepareOfflineNelbarSupportEvidenceTask(const AuditEvent& event,
                                                                 const NelbarSupportSessionPrincipal& principal) const {
    // The authorization id is sent below as the pass id, which holds only for a principal made
    // from an offline pass.
    if (principal.source != NelbarSupportAuthorizationSource::offlinePass) {
        throw StateError("Only signed offline Nelbar support sessions create offline support evidence.");
    }
    const SyncContext& scope = _context.syncContext;
    JsonMap payload = JsonMap::object();
    payload["id"] = event.id;
    payload["schemaVersion"] = 2;
    payload["supportPassId"] = principal.authorizationId;
    payload["evidenceType"] = offlineNelbarSupportEvidenceType(event.eventType);
    payload["eventType"] = event.eventType;
    payload["occurredAt"] = event.occurredAt.toUtc().toIso8601();
    payload["actorPlatformUserId"] = principal.actorPlatformUserId;
    payload["permissionProfile"] = std::string(wireCode(principal.permissionProfile));
    // Optional values are trimmed, and a blank one leaves its key out of the payload.
    if (const auto caseId = text::trimToNull(principal.supportCaseId)) payload["supportCaseId"] = *caseId;
    if (const auto target = text::trimToNull(event.entityType)) payload["targetType"] = *target;
    if (const auto target = text::trimToNull(event.entityId)) payload["targetId"] = *target;
    // The detail text itself stays out of the payload; an event without details is hashed as empty
    // text, so the key is present either way.
    payload["detailHash"] = crypto::sha256Hex(event.detailJson.value_or(""));
    if (const auto fingerprint = text::trimToNull(principal.authorizationFingerprint)) {
        payload["authorizationFingerprint"] = *fingerprint;
    }
    payload["tenantId"] = scope.tenantId;
    payload["storeId"] = scope.storeId;
    payload["branchId"] = scope.branchId;
    payload["deviceId"] = scope.deviceId;
    // The event's id goes to the task as well as into the payload, which ties the two together.
    return _context.syncCoordinator->preparePendingTask(event.id, "nelbar_support_evidence", SyncOperation::create,
                                                        payload);
}

}  // namespace pos
