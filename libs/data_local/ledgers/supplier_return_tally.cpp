#include "data_local/ledgers/supplier_return_tally.h"

#include <map>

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
    std::vector<Return>& returns = _byFingerprint[movement.evidence.fingerprint];
    returns.push_back(std::move(movement));
}

const std::vector<SupplierReturnTally::Return>* SupplierReturnTally::returnsOf(const std::string& fingerprint) const {
    const auto found = _byFingerprint.find(fingerprint);
    return found == _byFingerprint.end() ? nullptr : &found->second;
}

std::int64_t SupplierReturnTally::creditMinorFor(const Purchase& purchase) const {
    if (_byFingerprint.empty()) return 0;
    // One line per fingerprint, the last of a repeated line id, as the order is stored.
    std::map<std::string, const PurchaseLine*> linesByFingerprint;
    for (const PurchaseLine& line : purchase.lines) {
        linesByFingerprint[SupplierReturnEvidence::fingerprintFor(purchase.id, line.id)] = &line;
    }
    const ScopeFilter scope{.branchId = purchase.branchId, .storeId = purchase.storeId, .tenantId = purchase.tenantId};
    std::int64_t credit = 0;
    for (const auto& [fingerprint, line] : linesByFingerprint) {
        const std::vector<Return>* returns = returnsOf(fingerprint);
        if (!returns) continue;
        for (const Return& movement : *returns) {
            if (!within(scope, movement) || !movement.evidence.matchesPurchaseReference(purchase.reference)) continue;
            if (movement.quantityDelta >= 0) continue;
            const std::int64_t unitCost = money::requireMinorUnits(line->unitCost, "Supplier return unit cost");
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
    const std::vector<Return>* returns = returnsOf(SupplierReturnEvidence::fingerprintFor(order.id, line.id));
    if (!returns) return 0;
    std::int64_t returned = 0;
    for (const Return& movement : *returns) {
        if (movement.quantityDelta < 0 && movement.productId == line.productId && within(scope, movement)) {
            returned -= movement.quantityDelta;
        }
    }
    return returned;
}

}  // namespace pos
