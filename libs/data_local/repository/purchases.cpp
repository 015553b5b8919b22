/*
 * Passes purchase and supplier payment requests to the store, changing the shape or order of the
 * arguments where the two interfaces differ. The outstanding amount of an order can be had in two
 * ways: from the purchase alone, or from the purchase with two tallies fetched beforehand. The
 * tally headers are included because a tally is returned by value here, which needs the full type.
 */
#include "data_local/ledgers/supplier_payment_tally.h"
#include "data_local/ledgers/supplier_return_tally.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- Purchases and supplier payments --------------------------------------------------------------------------

std::vector<Purchase> PosRepository::listPurchases(const ScopeFilter& scope) { return _store.getAllPurchases(scope); }

std::optional<Purchase> PosRepository::getPurchaseById(const std::string& purchaseId, const ScopeFilter& scope) {
    return _store.getPurchaseById(purchaseId, scope);
}

std::optional<Purchase> PosRepository::findPurchaseByReference(const std::string& reference,
                                                               const std::optional<std::string>& branchId,
                                                               const std::optional<std::string>& storeId,
                                                               const std::optional<std::string>& tenantId) {
    // The ids are turned round for the store, which takes tenant, store, branch. For ("R7", "B1",
    // "S1", "T1") it receives ("R7", "T1", "S1", "B1"). They share one type, so "tidying" this
    // line into the caller's order would compile and search the wrong scope.
    return _store.findPurchaseByReference(reference, tenantId, storeId, branchId);
}

void PosRepository::upsertPurchase(const Purchase& purchase) { _store.upsertPurchase(purchase); }

std::vector<SupplierPayment> PosRepository::listSupplierPayments(const std::optional<std::string>& branchId,
                                                                 const std::optional<std::string>& storeId,
                                                                 const std::optional<std::string>& tenantId,
                                                                 const std::optional<std::string>& deviceId,
                                                                 const std::optional<std::string>& purchaseId) {
    // The purchase filter moves from last place to first and the other four become a ScopeFilter.
    // It stays outside the filter, so a std::nullopt purchase still leaves the scope in force.
    return _store.getSupplierPayments(
        purchaseId, {.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId});
}

void PosRepository::saveSupplierPayment(const SupplierPayment& payment) { _store.saveSupplierPayment(payment); }

std::int64_t PosRepository::supplierPaidMinorForPurchase(const Purchase& purchase) {
    return _store.supplierPaidMinorForPurchase(purchase);
}

std::int64_t PosRepository::supplierReturnCreditMinorForPurchase(const Purchase& purchase) {
    return _store.supplierReturnCreditMinorForPurchase(purchase);
}

std::int64_t PosRepository::supplierOutstandingMinorForPurchase(const Purchase& purchase) {
    return _store.supplierOutstandingMinorForPurchase(purchase);
}

SupplierPaymentTally PosRepository::supplierPaymentTally(const ScopeFilter& scope) {
    return _store.getSupplierPaymentTally(scope);
}

std::int64_t PosRepository::supplierOutstandingMinorForPurchase(const Purchase& purchase,
                                                                const SupplierReturnTally& returns,
                                                                const SupplierPaymentTally& payments) {
    // Both tallies go on by const reference, so one pair can serve a loop over many purchases
    // without being copied here.
    return _store.supplierOutstandingMinorForPurchase(purchase, returns, payments);
}

}  // namespace pos
