/*
 * Builds the deferred writes for customers, sales, purchases, payments, shifts and drawer
 * movements. Each builder validates its payload at once and returns either an empty result, which
 * blocks the page, or a closure that writes later. Sales are compared with stored data while the
 * closures are being built, before any write of the page; purchases look up their stored copy
 * inside the closure, so they see what earlier items of the page wrote.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "core_domain/services/post_to_room_notes.h"
#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/purchase.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/pull/hydrator/checked_item.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"
#include "sync_engine/pull/pull_fields.h"
#include "sync_engine/pull/pulled_sale_reader.h"
#include "sync_engine/pull/pulled_settlement_readers.h"

namespace pos {

namespace {

// Inclusive: 3650 is accepted, 3651 is rejected.
constexpr int kMaxCreditTermsDays = 3650;

// Only true or the number 1 switches credit on. An absent key, another number or the text "true"
// means off.
bool creditEnabledOf(const JsonMap& payload) {
    const JsonMap* value = pull::member(payload, "creditEnabled");
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    return value->is_number() && value->get<double>() == 1;
}

// The states after which _purchaseAction no longer lets a pulled copy change status, lines or
// receipt time.
bool isTerminal(PurchaseStatus status) {
    return status == PurchaseStatus::received || status == PurchaseStatus::cancelled;
}

}  // namespace

// The credit fields must agree with each other. Enabled with limit 500 and terms 30 passes;
// enabled with limit 0 or without terms is rejected. Disabled needs a limit of about zero and no
// terms at all.
std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_customerAction(
    const CheckedItem& item, const DateTime& now) const {
    const JsonMap& payload = item.payload;
    const std::optional<std::string> id =
        pull::textField(payload, "id") ? pull::textField(payload, "id") : item.entityId;
    const std::optional<std::string> name = pull::textField(payload, "name");
    if (!id || !name) return std::nullopt;
    const bool creditEnabled = creditEnabledOf(payload);
    const double limit = pull::numberField(payload, "creditLimitAmount").value_or(0);
    const std::optional<double> termsNumber = pull::numberField(payload, "creditTermsDays");
    const std::optional<int> terms = termsNumber ? std::optional(pull::saturatedInt(*termsNumber)) : std::nullopt;
    // Must come before the range checks: an infinite limit would pass as greater than zero, and a
    // NaN limit would pass the tolerance test for disabled credit.
    if (!std::isfinite(limit)) return std::nullopt;
    if (creditEnabled) {
        // Zero terms are allowed here; only absent, negative or too long ones are refused.
        if (!(limit > 0) || !terms || *terms < 0 || *terms > kMaxCreditTermsDays) return std::nullopt;
    } else if (std::fabs(limit) > money::kMinorUnitTolerance || terms) {
        return std::nullopt;
    }
    Customer customer;
    customer.id = *id;
    customer.name = *name;
    customer.tenantId = _scope.tenantId;
    customer.storeId = _scope.storeId;
    customer.branchId = _scope.branchId;
    customer.deviceId = pull::textField(payload, "deviceId").value_or(_scope.deviceId);
    customer.phone = pull::textField(payload, "phone");
    customer.email = pull::textField(payload, "email");
    customer.address = pull::textField(payload, "address");
    customer.notes = pull::textField(payload, "notes");
    customer.creditEnabled = creditEnabled;
    // A disabled customer's limit may differ from zero within the tolerance; storing exactly 0
    // drops that remainder.
    customer.creditLimitAmount = creditEnabled ? limit : 0;
    customer.creditTermsDays = creditEnabled ? terms : std::nullopt;
    const std::optional<DateTime> createdAt = pull::dateTimeField(payload, "createdAt");
    const std::optional<DateTime> updatedAt = pull::dateTimeField(payload, "updatedAt");
    // A missing or unreadable time falls back to the page's shared clock reading.
    customer.createdAt = createdAt ? createdAt->toUtc() : now;
    customer.updatedAt = updatedAt ? updatedAt->toUtc() : now;
    return [this, customer] { _repository.upsertCustomer(customer); };
}

// Runs the cheap page checks first, then the two that query the repository. Those queries run
// before any of the page's writes, so they cannot see a clash between two sales of the same page;
// the duplicates argument covers that case.
std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_saleAction(
    const CheckedItem& item, const PageDuplicates& duplicates) {
    const std::optional<Sale> sale = pull::saleFromPayload(item.payload, _scope);
    if (!sale || item.rawEntityId != sale->id || duplicates.saleIds.count(sale->id)) return std::nullopt;
    for (const std::string& key : pull::paymentReferenceKeys(*sale)) {
        if (duplicates.paymentReferenceKeys.count(key)) return std::nullopt;
    }
    if (_saleConflictsWithExistingPaymentReference(*sale)) return std::nullopt;
    std::optional<Sale> resolved = _resolveMaterializedSale(*sale);
    if (!resolved) return std::nullopt;
    // Saves the resolved sale, which for a known sale is the stored copy with its status and sync
    // time brought forward, not the pulled one.
    return [this, resolved = std::move(*resolved)] { _repository.saveSaleWithPaymentReferenceGuard(resolved); };
}

// True when another sale already holds one of this sale's payment references. Cash tender, room
// charges and payments without a reference are left out of the search.
bool PosMaterializedPullHydrator::_saleConflictsWithExistingPaymentReference(const Sale& sale) {
    for (const Payment& payment : sale.payments) {
        if (!payment.reference || payment.reference->empty() || pull::isCashTenderEvidence(payment) ||
            post_to_room_notes::isRoomChargePayment(payment.method, sale.notes)) {
            continue;
        }
        const std::optional<Sale> holder =
            _repository.findSaleByPaymentReference(payment.method, *payment.reference, sale.storeId, sale.tenantId);
        // The same sale arriving again finds itself as the holder, which is no conflict.
        if (!holder || holder->id == sale.id) continue;
        // A holder in any other status does not block the pulled sale.
        if (holder->status == SaleStatus::completed || holder->status == SaleStatus::refunded ||
            holder->status == SaleStatus::voided) {
            return true;
        }
    }
    return false;
}

// Decides what to write for a sale that may already be stored. An unknown sale is taken as pulled.
// For a known one the immutable parts must match and the status may only advance; otherwise the
// empty result makes _saleAction reject the item.
std::optional<Sale> PosMaterializedPullHydrator::_resolveMaterializedSale(const Sale& sale) {
    const std::optional<Sale> stored =
        _repository.getSaleById(sale.id, _scope.storeId, _scope.tenantId, _scope.branchId);
    if (!stored) return sale;
    if (!SqliteLocalStore::_replayImmutableGraphMatches(*stored, sale) ||
        !SqliteLocalStore::_replayStatusCanAdvance(stored->status, sale.status)) {
        return std::nullopt;
    }
    // A status change must not come from an older copy. With a stored sync time of 10:00, a new
    // status synced at 09:00 or without a time is rejected, while one at 10:00 or later passes. An
    // unchanged status is not held to this.
    if (stored->status != sale.status && stored->syncedAt &&
        (!sale.syncedAt || sale.syncedAt->isBefore(*stored->syncedAt))) {
        return std::nullopt;
    }
    // Starts from the stored sale so that only the status and the sync time can change.
    Sale resolved = *stored;
    resolved.status = sale.status;
    // The sync time only moves forward: 10:05 replaces 10:00, but an earlier or equal time leaves
    // it as it is.
    if (sale.syncedAt && (!stored->syncedAt || sale.syncedAt->isAfter(*stored->syncedAt))) {
        resolved.syncedAt = sale.syncedAt;
    }
    return resolved;
}

std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_purchaseAction(
    const CheckedItem& item) const {
    std::optional<Purchase> purchase = pull::purchaseFromPayload(item.payload, _scope);
    if (!purchase) return std::nullopt;
    return [this, pulled = std::move(*purchase)] {
        const ScopeFilter scope = _deviceScope(std::nullopt);
        Purchase written = pulled;
        // A received or cancelled order is settled history: a stale copy never moves it back (it could be received
        // again, adding its stock twice) and never replaces its lines, which its returns and payments rely on.
        if (const std::optional<Purchase> stored = _repository.getPurchaseById(pulled.id, scope);
            stored && isTerminal(stored->status)) {
            // Leaves the stored order alone without rejecting the item, so the rest of the page
            // still applies and this item counts as applied.
            if (pulled.status != stored->status) return;
            // With equal status the pulled copy still updates the other fields; only the lines and
            // the receipt time stay as stored.
            written.lines = stored->lines;
            written.receivedAt = stored->receivedAt;
        }
        _repository.upsertPurchase(written);
    };
}

std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_supplierPaymentAction(
    const CheckedItem& item) const {
    std::optional<SupplierPayment> payment = pull::supplierPaymentFromPayload(item.payload, _scope);
    // The item's entityId must equal the payment's own id exactly as sent; a missing entityId is
    // rejected too.
    if (!payment || item.rawEntityId != payment->id) return std::nullopt;
    return [this, payment = std::move(*payment)] { _repository.saveSupplierPayment(payment); };
}

std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_customerPaymentAction(
    const CheckedItem& item) const {
    std::optional<CustomerPayment> payment = pull::customerPaymentFromPayload(item.payload, _scope);
    if (!payment || item.rawEntityId != payment->id) return std::nullopt;
    return [this, payment = std::move(*payment)] { _repository.saveCustomerPayment(payment); };
}

namespace {

// A shift or drawer movement read by its own map form: the item names it, and it lies in the scope.
template <class Record, class Save>
std::optional<std::function<void()>> recordAction(const JsonMap& payload, const std::optional<std::string>& entityId,
                                                  const std::function<bool(const Record&)>& inScope, Save save) {
    // Record needs a default constructor and a static fromMap. An exception from fromMap becomes a
    // rejection instead of escaping applyItems.
    Record record;
    try {
        record = Record::fromMap(payload);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (entityId != record.id || !inScope(record)) return std::nullopt;
    // Captures the record by value, because the payload belongs to a checked item that is gone by
    // the time the action runs.
    return [record, save] { save(record); };
}

}  // namespace

std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_sessionAction(
    const CheckedItem& item) const {
    // The record type is spelled out because it cannot be deduced from a lambda passed as a
    // std::function.
    return recordAction<SessionRecord>(
        item.payload, item.rawEntityId,
        [this](const SessionRecord& r) { return _inScope(r.tenantId, r.storeId, r.branchId); },
        [this](const SessionRecord& r) { _repository.saveSession(r); });
}

// Follows the same path as a shift: the scope is tested while the action is built, and the save
// waits for the page's transaction.
std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_cashMovementAction(
    const CheckedItem& item) const {
    return recordAction<CashMovement>(
        item.payload, item.rawEntityId,
        [this](const CashMovement& r) { return _inScope(r.tenantId, r.storeId, r.branchId); },
        [this](const CashMovement& r) { _repository.saveCashMovement(r); });
}

}  // namespace pos
