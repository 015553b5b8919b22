/*
 * Groups supplier returns by the fingerprint of the order line their evidence names, then answers
 * from those groups how much credit an order earned and how many units of a line went back. A
 * reference is parsed once, on entry; later figures need only a hash look-up. A caller wanting
 * several figures for one order can work out its line entries once and hand them to the static
 * overloads. Those entries point into the map, so they must not outlive the tally.
 */
#include "data_local/ledgers/supplier_return_tally.h"

#include <algorithm>

#include "core_domain/value_objects/money.h"

namespace pos {

namespace {

bool within(const ScopeFilter& scope, const SupplierReturnTally::Return& movement) {
    return scope.admits(movement.tenantId, movement.storeId, movement.branchId, movement.deviceId);
}

}  // namespace

void SupplierReturnTally::add(const std::optional<std::string>& reference, Return movement) {
    auto evidence = SupplierReturnEvidence::tryParse(reference);
    if (!evidence) return;
    movement.evidence = std::move(*evidence);
    // The group is looked up before the movement is moved from, because the key lives inside the
    // movement itself.
    std::vector<Return>& returns = _byFingerprint[movement.evidence.fingerprint];
    returns.push_back(std::move(movement));
}

const std::vector<SupplierReturnTally::Return>* SupplierReturnTally::returnsOf(const std::string& fingerprint) const {
    const auto found = _byFingerprint.find(fingerprint);
    return found == _byFingerprint.end() ? nullptr : &found->second;
}

std::vector<SupplierReturnTally::LineReturns> SupplierReturnTally::returnsByLine(const Purchase& order) const {
    std::vector<LineReturns> byLine(order.lines.size());
    // The entries keep the order's line count even here, with null returns, so an index into them
    // still fits the order's lines.
    if (_byFingerprint.empty()) return byLine;
    for (std::size_t i = 0; i < byLine.size(); ++i) {
        byLine[i].fingerprint = SupplierReturnEvidence::fingerprintFor(order.id, order.lines[i].id);
        byLine[i].returns = returnsOf(byLine[i].fingerprint);
    }
    return byLine;
}

std::int64_t SupplierReturnTally::creditMinorFor(const Purchase& purchase) const {
    if (_byFingerprint.empty()) return 0;
    return creditMinorFor(purchase, returnsByLine(purchase));
}

std::int64_t SupplierReturnTally::creditMinorFor(const Purchase& purchase, const std::vector<LineReturns>& byLine) {
    const ScopeFilter scope{.branchId = purchase.branchId, .storeId = purchase.storeId, .tenantId = purchase.tenantId};
    std::int64_t credit = 0;
    for (std::size_t i = 0; i < byLine.size(); ++i) {
        if (!byLine[i].returns) continue;
        // One line per fingerprint, the last of a repeated line id, as the order is stored.
        const auto later = std::find_if(byLine.begin() + static_cast<std::ptrdiff_t>(i) + 1, byLine.end(),
                                        [&](const LineReturns& other) { return other.returns == byLine[i].returns; });
        // Equal pointers mean equal fingerprints, as each has one vector. For line ids A, B, A the
        // first A is skipped and the returns are priced once, at the last A's cost.
        if (later != byLine.end()) continue;
        for (const Return& movement : *byLine[i].returns) {
            if (!within(scope, movement) || !movement.evidence.matchesPurchaseReference(purchase.reference)) continue;
            if (movement.quantityDelta >= 0) continue;
            // The cost is read only once a return counts, so a bad cost on a line without one
            // throws nothing. A delta of -3 at 250 minor units adds 750.
            const std::int64_t unitCost =
                money::requireMinorUnits(purchase.lines[i].unitCost, "Supplier return unit cost");
            credit = money::addMinorUnits(
                credit, money::multiplyMinorUnits(unitCost, -movement.quantityDelta, kPurchasePayableLabel),
                kPurchasePayableLabel);
        }
    }
    return credit;
}

std::int64_t SupplierReturnTally::returnedQuantityFor(const Purchase& order, const PurchaseLine& line,
                                                      const ScopeFilter& scope) const {
    if (_byFingerprint.empty()) return 0;
    return returnedQuantityFor(line, {.returns = returnsOf(SupplierReturnEvidence::fingerprintFor(order.id, line.id))},
                               scope);
}

std::int64_t SupplierReturnTally::returnedQuantityFor(const PurchaseLine& line, const LineReturns& returns,
                                                      const ScopeFilter& scope) {
    if (!returns.returns) return 0;
    std::int64_t returned = 0;
    for (const Return& movement : *returns.returns) {
        // The line's product is compared here, whereas the credit goes by the order's reference.
        if (movement.quantityDelta < 0 && movement.productId == line.productId && within(scope, movement)) {
            // Deltas are negative for goods sent back, so -2 and -3 add up to 5.
            returned -= movement.quantityDelta;
        }
    }
    return returned;
}

}  // namespace pos
