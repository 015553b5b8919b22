#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <string>

#include "core_domain/enums/staff_permission.h"

namespace pos {

class ControllerContext;

// How a command turns its failure into the text after "<action> failed: ".
enum class FailureReasonForm {
    // The error's own text: a validation error reads "Bad state: " and its message.
    errorText,
    // A validation or format error's message on one line; any other error "The change could not be saved."
    sanitized,
};

struct CommandSpec {
    // The action name of the failure prefix and the guards, e.g. "Staff save".
    std::string action{};
    // Shown when another guarded command is running, e.g. "Staff save paused while another action finishes.".
    std::string busyText{};
    FailureReasonForm reasonForm = FailureReasonForm::errorText;
    // A mapping of the command's own; takes precedence over reasonForm when set.
    std::function<std::string(const std::exception&)> reason{};
    // Awaits a forced sync run after a success (never turns the command into a failure).
    bool syncAfterSuccess = false;
};

// The shape every command that changes business data follows, and the guards it is built from.
class CommandGuard {
public:
    explicit CommandGuard(ControllerContext& context) : _context(context) {}

    // Runs the guarded work: refuses while busy, sets and clears the busy flag around it, turns any failure into
    // "<action> failed: <reason>", notifies at each step and never throws. The work sets its own success status and
    // writes its audit after committing (AuditTrail::recordAfterCommit).
    QCoro::Task<bool> run(CommandSpec spec, std::function<QCoro::Task<void>()> work);

    // Throws a validation error when the profiles and the sync context disagree.
    void assertOperationalContext() const;
    // The scope check, then the support-session refusals (each audited best effort).
    void requireBusinessWriteAllowed(const std::string& action, bool requiresPos = false, bool requiresHotel = false);
    // The scope check, then the operator's permission; a refusal is audited ("access.denied", not best effort)
    // and throws "<action> requires <label> permission".
    void requirePermission(StaffPermission permission, const std::string& action);

    // The entity id of an authorisation refusal: the action in lower case, every run outside a-z0-9 one "_".
    static std::string actionEntityId(const std::string& action);
    // "Bad state: <message>" for a validation error, else the error's own text.
    static std::string errorText(const std::exception& error);
    static std::string sanitizedReason(const std::exception& error);

    // A forced sync run now, for work recorded outside run() (a refund whose print failed still syncs).
    QCoro::Task<void> runForcedSync();
    // The forced sync run after a successful command; set by the connectivity family.
    void setSyncRunner(std::function<QCoro::Task<void>()> runner) { _syncRunner = std::move(runner); }
    // Whether a sync run is under way; set by the connectivity family. A write held open across turns of the event
    // loop waits for its end before it begins: the run's own writes would join it.
    void setSyncRunningProbe(std::function<bool()> probe) { _syncRunningProbe = std::move(probe); }
    bool syncRunning() const { return _syncRunningProbe && _syncRunningProbe(); }

private:
    ControllerContext& _context;
    std::function<QCoro::Task<void>()> _syncRunner{};
    std::function<bool()> _syncRunningProbe{};
};

}  // namespace pos
