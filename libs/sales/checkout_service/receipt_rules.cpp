/*
 * These checks turn empty IDs into no value, test amounts and tax lines, and decide whether a
 * shift may take a receipt. The shift guard reads the record once and throws a StateError at the
 * first rule broken; it returns nothing on success, so callers run it before they build or write
 * anything.
 */
#include "sales/checkout_service/receipt_rules.h"

#include <cmath>

#include "core_domain/entities/session_record.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"

namespace pos::checkout {

namespace {

bool shiftAdmits(const std::optional<std::string>& shiftValue, const std::optional<std::string>& given) {
    // An optional with a value never equals an empty one, so a shift bound to a store refuses a
    // scope that names no store.
    return !shiftValue || shiftValue == given;
}

}  // namespace

bool isFiniteNonNegative(double value) { return std::isfinite(value) && value >= 0; }

bool isSoundTaxLine(const SaleTaxLine& line) {
    return !text::isBlank(line.code) && !text::isBlank(line.label) && isFiniteNonNegative(line.ratePercent) &&
           isFiniteNonNegative(line.amount);
}

std::optional<std::string> presentId(const std::string& id) {
    if (id.empty()) return std::nullopt;
    return id;
}

bool notAboveAmount(double a, double b) { return a <= b || money::amountsMatch(a, b); }

void requireOpenSession(PosRepository& repository, const ShiftScope& scope, const std::string& operatorId,
                        const std::string& sessionId) {
    // Both IDs are tested before the read, so an empty one gets its own message instead of a
    // failed lookup or an operator mismatch.
    if (sessionId.empty()) throw StateError("Sale receipt must identify an active shift");
    if (operatorId.empty()) throw StateError("Sale operator must not be empty");
    const std::optional<SessionRecord> shift = repository.getSessionById(sessionId);
    if (!shift) throw StateError("Sale shift is not recorded");
    if (shift->closedAt) throw StateError("Sale shift is already closed");
    if (shift->operatorId != operatorId) throw StateError("Sale shift belongs to a different operator");
    if (!shiftAdmits(shift->tenantId, scope.tenantId) || !shiftAdmits(shift->storeId, scope.storeId) ||
        !shiftAdmits(shift->branchId, scope.branchId) || !shiftAdmits(shift->deviceId, scope.deviceId)) {
        throw StateError("Sale shift does not match the active shop and terminal");
    }
}

}  // namespace pos::checkout
