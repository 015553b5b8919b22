/*
 * Runs commands that change business data under one busy flag and holds the checks such work can
 * make first. An exception from the work becomes a status text and a false result in run(), so a
 * guard that throws inside the work ends as a failure message. Both write guards begin with
 * assertOperationalContext() and record a refusal in the audit before they throw StateError. The
 * sync runner is set from outside; until it is set, the sync steps do nothing.
 */
#include "providers/command_guard.h"

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "providers/audit_trail.h"
#include "providers/controller_context.h"

namespace pos {

// "Staff save" gives "staff_save", so refusals of one action share an entity id whatever its
// letter case.
std::string CommandGuard::actionEntityId(const std::string& action) {
    return text::collapseNonAsciiAlnum(text::asciiLower(action), '_');
}

std::string CommandGuard::errorText(const std::exception& error) { return error.what(); }

// Only StateError and FormatException pass their message on, and without the "Bad state: " that
// errorText() would show. Any other type, or a message that is empty after oneLine(), gives the
// fixed sentence.
std::string CommandGuard::sanitizedReason(const std::exception& error) {
    std::string message;
    if (const auto* state = dynamic_cast<const StateError*>(&error)) message = text::oneLine(state->message());
    if (const auto* format = dynamic_cast<const FormatException*>(&error)) message = text::oneLine(format->message());
    return message.empty() ? "The change could not be saved." : message;
}

// Both parameters are taken by value because the coroutine can suspend: its frame then keeps the
// spec and the callable alive until the work has finished.
QCoro::Task<bool> CommandGuard::run(CommandSpec spec, std::function<QCoro::Task<void>()> work) {
    // A second command is turned away, not queued: its work is never called and the caller gets
    // false.
    if (_context.isBusy()) {
        _context.setStatus(spec.busyText);
        _context.notify();
        co_return false;
    }
    _context.setBusy(true);
    _context.notify();

    std::optional<std::string> failure;
    try {
        co_await work();
    } catch (const std::exception& error) {
        failure = spec.reason                                       ? spec.reason(error)
                  : spec.reasonForm == FailureReasonForm::sanitized ? sanitizedReason(error)
                                                                    : errorText(error);
    } catch (...) {
        failure = "The change could not be saved.";
    }
    // The failure text is set before the busy flag is cleared, so the notification below finds
    // both in their final state.
    if (failure) _context.setStatus(spec.action + " failed: " + *failure);

    _context.setBusy(false);
    _context.notify();
    // The sync is awaited after the busy flag is cleared, so another command may start while it
    // runs; the caller still waits for it before getting true.
    if (!failure && spec.syncAfterSuccess && _syncRunner) co_await _syncRunner();
    co_return !failure;
}

QCoro::Task<void> CommandGuard::runForcedSync() {
    if (_syncRunner) co_await _syncRunner();
}

// A store profile with no tenant or device id, or an empty one, passes the first two checks. The
// store id and the terminal's device id are compared even when empty. The first mismatch decides
// the message.
void CommandGuard::assertOperationalContext() const {
    const StoreProfile& store = _context.storeProfile;
    const SyncContext& scope = _context.syncContext;
    const std::string& terminalDeviceId = _context.terminalProfile.deviceId;
    if (store.tenantId && !store.tenantId->empty() && *store.tenantId != scope.tenantId) {
        throw StateError("Tenant boundary mismatch for current store context.");
    }
    if (store.deviceId && !store.deviceId->empty() && *store.deviceId != terminalDeviceId) {
        throw StateError("Device boundary mismatch for current store context.");
    }
    if (store.id != scope.storeId) throw StateError("Store boundary mismatch for current sync context.");
    if (terminalDeviceId != scope.deviceId) throw StateError("Terminal boundary mismatch for current sync context.");
}

void CommandGuard::requireBusinessWriteAllowed(const std::string& action, bool requiresPos, bool requiresHotel) {
    assertOperationalContext();
    const auto& principal = _context.support.principal;
    // Without a support principal the scope check above is the whole guard.
    if (!principal) return;

    // Each call ends in the throw, so a later check is reached only when the earlier ones passed.
    // A session that is both ended and expired is therefore recorded as
    // "support_online_authority_ended".
    const auto refuse = [&](JsonMap details, const std::string& tail) {
        details["requiresPos"] = requiresPos;
        details["requiresHotel"] = requiresHotel;
        _context.audit().recordBestEffort({.eventType = "nelbar.support.action.denied",
                                           .entityType = "nelbar_support_authorization",
                                           .entityId = principal->authorizationId,
                                           .details = std::move(details)});
        throw StateError(action + tail);
    };
    if (_context.support.authorityEnded) {
        refuse(JsonMap{{"action", action},
                       {"reasonCode", "support_online_authority_ended"},
                       {"remoteReason", _context.support.endReason}},
               " is blocked. Nelbar online Support authorization is no longer active.");
    }
    if (principal->isExpiredAt(_context.clock.nowUtc())) {
        refuse(JsonMap{{"action", action}, {"reasonCode", "support_authorization_expired"}},
               " is blocked. Nelbar Support authorization has expired.");
    }
    if (isReadOnly(principal->permissionProfile)) {
        refuse(JsonMap{{"action", action},
                       {"reasonCode", "support_profile_read_only"},
                       {"permissionProfile", std::string(wireCode(principal->permissionProfile))}},
               " is blocked. Nelbar Support profile " + std::string(label(principal->permissionProfile)) +
                   " is read-only.");
    }
}

void CommandGuard::requirePermission(StaffPermission permission, const std::string& action) {
    assertOperationalContext();
    if (_context.operatorHasPermission(permission)) return;
    const auto& op = _context.currentOperator();

    // Recorded before the throw, since nothing after it runs. With no current operator the role is
    // written as an empty string.
    _context.audit().record({.eventType = "access.denied",
                             .entityType = "authorization",
                             .entityId = actionEntityId(action),
                             .details = JsonMap{{"action", action},
                                                {"requiredPermission", std::string(name(permission))},
                                                {"operatorRole", op ? std::string(name(op->role)) : ""}}});
    throw StateError(action + " requires " + std::string(label(permission)) + " permission");
}

}  // namespace pos
