/*
 * Answers questions about the operator, the open shift and the basket by asking the family that
 * owns each, and weighs operator and support session together for permissions. The owner pointers
 * start null, so each forwarder checks its owner first and otherwise answers neutrally: nobody, no
 * shift, no payment entry, an empty basket.
 */
#include "providers/controller_context.h"

#include <chrono>

#include "data_local/identity/offline_first_identity_service.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/sell/sell_flow.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

std::int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Both references are kept, so config and clock must outlive the context. The trail and the guard
// take *this during construction; they are declared last, so the other members are already
// initialised.
ControllerContext::ControllerContext(const AppConfig& config, const Clock& clock)
    : config(config),
      clock(clock),
      monotonicMicros(&steadyMicros),
      _audit(std::make_unique<AuditTrail>(*this)),
      _guard(std::make_unique<CommandGuard>(*this)) {}

// Defaulted here, where the types behind the unique_ptr members are complete; the header only
// declares them.
ControllerContext::~ControllerContext() = default;

const std::optional<UserAccount>& ControllerContext::currentOperator() const {
    // Static, because the caller gets a reference that must outlive this call.
    static const std::optional<UserAccount> nobody;
    return _signIn ? _signIn->signedInOperator() : nobody;
}

const std::optional<SessionRecord>& ControllerContext::currentSession() const {
    static const std::optional<SessionRecord> none;
    return _shifts ? _shifts->openShift() : none;
}

void ControllerContext::forgetOperatorAndShift() {
    if (_signIn) _signIn->_operator.reset();
    if (_shifts) _shifts->forgetOpenShift();
}

void ControllerContext::seatSupportOperator(const UserAccount& account) {
    if (_signIn) _signIn->_operator = account;
}

bool ControllerContext::isPaymentEntryOpen() const { return _sellFlow && _sellFlow->isPaymentEntryOpen(); }

bool ControllerContext::basketIsEmpty() const { return !_sellFlow || _sellFlow->cart().isEmpty(); }

void ControllerContext::abandonBasket() {
    if (_sellFlow) _sellFlow->abandonBasket();
}

bool ControllerContext::supportSessionLapsed() const {
    // Expiry is checked against the clock on each call, so a session lapses without anything
    // having to mark it.
    return support.principal && (support.authorityEnded || support.principal->isExpiredAt(clock.nowUtc()));
}

bool ControllerContext::operatorHasPermission(StaffPermission permission) const {
    if (supportSessionLapsed()) return false;
    return currentOperator() && currentOperator()->hasPermission(permission);
}

bool ControllerContext::operatorIsManager() const {
    // With a support principal present, its profile alone decides; the seated operator's role is
    // not read.
    if (support.principal) {
        if (supportSessionLapsed()) return false;
        return support.principal->permissionProfile == OfflineSupportPermissionProfile::assistedOperations ||
               support.principal->permissionProfile == OfflineSupportPermissionProfile::recoveryElevated;
    }
    const auto& op = currentOperator();
    return op && (op->role == UserRole::manager || op->role == UserRole::admin || op->role == UserRole::owner);
}

void ControllerContext::notify() const {
    if (!_disposed && _notifier) _notifier();
}

}  // namespace pos
