/*
 * Builds audit events from a request plus the controller's current scope and actor, then saves
 * them through the repository. record takes a time from nextOccurrenceTime, passes it to build,
 * saves the event and only then moves the context's lastAuditAt forward. recordBestEffort and
 * recordAfterCommit wrap record for callers that must not see a failure. A support session opened
 * from an offline pass needs setEvidencePreparer called before its first event.
 */
#include "providers/audit_trail.h"

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/services/crash_log_handler.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"

namespace pos {

namespace {

constexpr std::string_view kSupportActorPrefix = "nelbar_support:";

}  // namespace

// Keeps stamps strictly increasing when the clock stands still or steps back: with a last stamp
// ending in .000005 and a clock reading .000003, the event gets .000006.
DateTime AuditTrail::nextOccurrenceTime() {
    DateTime time = _context.clock.nowUtc();
    if (_context.lastAuditAt && !time.isAfter(*_context.lastAuditAt)) time = _context.lastAuditAt->addMicros(1);
    return time;
}

AuditEvent AuditTrail::build(const AuditRequest& request, const DateTime& occurredAt) const {
    const SyncContext& scope = _context.syncContext;
    const auto& principal = _context.support.principal;

    std::optional<JsonMap> details = request.details;
    // The support keys are written last, so they replace caller details of the same name; a
    // support event has details even when the request has none.
    if (principal) {
        JsonMap merged = details.value_or(JsonMap::object());
        merged["nelbarSupport"] = principal->toAuditMap();
        merged["supportActorType"] = "nelbar_support";
        details = std::move(merged);
    }

    std::string actorUserId;
    std::string actorRole;
    // The support principal wins over a signed-in operator; with neither, both actor fields stay
    // empty. An actorPlatformUserId of 42 becomes nelbar_support:42.
    if (principal) {
        actorUserId = std::string(kSupportActorPrefix) + principal->actorPlatformUserId;
        actorRole = std::string(kSupportActorPrefix) + text::asciiLower(wireCode(principal->permissionProfile));
    } else if (const auto& op = _context.currentOperator()) {
        actorUserId = op->id;
        actorRole = std::string(name(op->role));
    }

    const std::string entityId = request.entityId.value_or("");
    // The event's tenant comes from the store profile when that is filled in, whereas the id below
    // is built from the sync context's tenant.
    const std::string tenantId =
        text::isBlankOrNull(_context.storeProfile.tenantId) ? scope.tenantId : *_context.storeProfile.tenantId;
    return AuditEvent{
        .id = ScopedIdFactory::create(
            "audit", {.tenantId = scope.tenantId,
                      .storeId = scope.storeId,
                      .deviceId = scope.deviceId,
                      .parts = {request.eventType, request.entityType, text::isBlank(entityId) ? "na" : entityId},
                      .now = occurredAt}),
        .eventType = request.eventType,
        .occurredAt = occurredAt,
        .tenantId = tenantId,
        .storeId = scope.storeId,
        .branchId = scope.branchId,
        .deviceId = scope.deviceId,
        .actorUserId = actorUserId,
        .actorRole = actorRole,
        .entityType = request.entityType,
        .entityId = entityId,
        .detailJson = details ? std::optional<std::string>(json::compact(*details)) : std::nullopt,
    };
}

AuditEvent AuditTrail::record(const AuditRequest& request) {
    const auto& principal = _context.support.principal;
    const DateTime time = nextOccurrenceTime();
    AuditEvent event = build(request, time);
    if (principal && principal->source == NelbarSupportAuthorizationSource::offlinePass) {
        // The event travels with its support-evidence sync task: both are written or neither.
        if (!_evidencePreparer) throw StateError("Offline support evidence cannot be recorded without its sync task.");
        _context.repository->runInImmediateTransaction([&] {
            _context.store->enqueue(_evidencePreparer(event, *principal), outbox::SyncSequenceAssignment::nextFree);
            _context.repository->saveAuditEvent(event);
        });
    } else {
        _context.repository->saveAuditEvent(event);
    }
    // Reached only after a successful save, so a failed event leaves the last stamp as it was.
    _context.lastAuditAt = time;
    return event;
}

void AuditTrail::recordBestEffort(const AuditRequest& request) noexcept {
    try {
        record(request);
    } catch (...) {
    }
}

void AuditTrail::recordAfterCommit(const AuditRequest& request) noexcept {
    try {
        record(request);
    } catch (const std::exception& error) {
        // Building the message or writing the entry can itself throw, and an exception leaving a
        // noexcept function would end the program.
        try {
            writeSanitizedCrashEntry(_context.config.crashLogPath(),
                                     "Audit event " + request.eventType +
                                         " could not be saved after its change was committed: " + error.what(),
                                     std::nullopt);
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace pos
