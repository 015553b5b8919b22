#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core_domain/entities/audit_event.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"

namespace pos {

class ControllerContext;
struct NelbarSupportSessionPrincipal;

struct AuditRequest {
    // Entity, a dot and a past-tense verb: "access.denied", "staff.pin_reset".
    std::string eventType{};
    std::string entityType{};
    std::optional<std::string> entityId{};
    // Keys in the order given.
    std::optional<JsonMap> details{};
};

// Writes the controller's audit events: scoped to the sync context, stamped strictly later than the previous
// event of this controller, and carrying the support principal during a support session. In a session opened from
// an offline support pass each event is written in one transaction with its support-evidence sync task.
class AuditTrail {
public:
    using EvidencePreparer = std::function<SyncTask(const AuditEvent&, const NelbarSupportSessionPrincipal&)>;

    explicit AuditTrail(ControllerContext& context) : _context(context) {}

    // The support session family hands in how an event's evidence task is made.
    void setEvidencePreparer(EvidencePreparer preparer) { _evidencePreparer = std::move(preparer); }

    // Failures propagate (a refusal's audit must be written or the refusal fails with the database error).
    AuditEvent record(const AuditRequest& request);
    // Failures are ignored.
    void recordBestEffort(const AuditRequest& request) noexcept;
    // For the audit of a change that has already committed: the command's real outcome stands, so a failure goes
    // to the crash log (sanitised) instead of turning a saved change into a reported failure.
    void recordAfterCommit(const AuditRequest& request) noexcept;

    // The event as it would be written now, without writing it or moving the time forward.
    AuditEvent build(const AuditRequest& request, const DateTime& occurredAt) const;

private:
    DateTime nextOccurrenceTime();
    ControllerContext& _context;
    EvidencePreparer _evidencePreparer{};
};

}  // namespace pos
