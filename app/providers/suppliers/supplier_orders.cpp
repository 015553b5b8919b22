/*
 * Holds the text, date and stock rules for supplier orders, and the helpers with which their
 * commands scope reads, make ids and queue sync tasks. The rules are static and keep no state,
 * while the helpers ask the shared controller context for the operator, shift and scope on each
 * call. For a batch, the caller owns one sequence counter and passes it by reference to
 * addNumbered and addPendingTask, which each use its value and leave it one higher. Both put their
 * results in the batch, which the caller still has to commit.
 */
#include "providers/suppliers/supplier_orders.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/entities/prepared_mutable_sync_mutation.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/scope_filter.h"
#include "providers/catalogue/catalogue.h"
#include "providers/controller_context.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// An empty id becomes none, which leaves that part of the scope unrestricted instead of matching
// records against an empty text.
std::optional<std::string> scopeIdFilter(const std::string& id) {
    if (id.empty()) return std::nullopt;
    return id;
}

}  // namespace

// --- Rules ----------------------------------------------------------------------------------------------------

bool SupplierOrders::isNormalText(const std::optional<std::string>& value, std::size_t maxLength) {
    // An absent value passes, so a caller that needs the text must use isRequiredNormalText or
    // test for it separately.
    if (!value) return true;
    const std::string trimmed = text::trim(*value);
    // Length and characters are judged on the trimmed text, so padding does not use up the limit;
    // a caller that stores the value must trim it itself.
    return text::utf16Length(trimmed) <= maxLength && !text::hasControlCharacters(trimmed);
}

bool SupplierOrders::isRequiredNormalText(const std::string& value, std::size_t maxLength) {
    const std::string trimmed = text::trim(value);
    return !trimmed.empty() && isNormalText(trimmed, maxLength);
}

DateTime SupplierOrders::utcCalendarDay(const DateTime& value) {
    // The fields are read in the value's own zone and stamped as UTC without conversion: 23:30 on
    // 5 March at UTC-5 gives 5 March 00:00 UTC, although the instant itself falls on 6 March in
    // UTC.
    const DateTime::Fields f = value.fields();
    return DateTime::utc(f.year, f.month, f.day);
}

std::optional<DateTime> SupplierOrders::dueDateFor(const DateTime& purchaseDay,
                                                   const std::optional<std::int64_t>& terms) {
    if (!terms) return std::nullopt;
    // Starting from UTC midnight and adding whole UTC days keeps the result at midnight, free of
    // daylight-saving shifts. Terms of 30 from 1 March give 31 March, and terms of 0 make the
    // purchase day itself the due day.
    return utcCalendarDay(purchaseDay).addMicros(*terms * kMicrosPerUtcDay);
}

bool SupplierOrders::isReceivable(const Product& product) {
    return isReceivable(product.isStockTracked, product.unitType);
}

bool SupplierOrders::isReceivable(bool isStockTracked, ProductUnitType unitType) {
    return isStockTracked && unitType != ProductUnitType::service;
}

// Works on a copy, so the caller still has the product as it was before. The cost is replaced, not
// averaged: 10 on hand at 2.00 receiving 5 at 3.00 become 15 at 3.00.
Product SupplierOrders::receivedCopy(const Product& product, std::int64_t quantity, double unitCost,
                                     const std::optional<double>& sellingPrice,
                                     const std::optional<DateTime>& expiryDate, const DateTime& now) {
    Product copy = product;
    copy.stockOnHand = product.stockOnHand + quantity;
    copy.costPrice = unitCost;
    // An absent price or expiry keeps the product's present one; it does not clear it.
    if (sellingPrice) copy.unitPrice = *sellingPrice;
    if (expiryDate) copy.expiryDate = *expiryDate;
    copy.updatedAt = now;
    return copy;
}

bool SupplierOrders::sameInstant(const DateTime& a, const DateTime& b) { return a.isAtSameMomentAs(b); }

std::string SupplierOrders::ledgerDigest(std::vector<std::string> lines) {
    // Sorting makes the digest independent of the order in which the records were read. UTF-16
    // order differs from plain byte order for characters above U+FFFF, whose surrogates sort
    // before U+E000 to U+FFFF, so comparing the strings directly could change a digest.
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return text::toUtf16(a) < text::toUtf16(b);
    });
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The line feed stands only between lines, which keeps "ab", "c" apart from "a", "bc". An
        // empty list digests the empty text.
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return crypto::sha256Hex(joined);
}

JsonMap SupplierOrders::optionalJson(const std::optional<std::string>& value) {
    return value ? JsonMap(*value) : JsonMap();
}

// --- Shared by the commands -----------------------------------------------------------------------------------

// The one place the supplier commands read who is at the till.
SupplierOrders::Till SupplierOrders::till() const {
    // Till's members are references, so the account and the shift are not copied into it; read
    // them at once and do not keep a Till for later.
    return {.operatorAccount = _context.currentOperator(), .openShift = _context.currentSession()};
}

std::optional<std::string> SupplierOrders::operatorId() const {
    const auto& op = till().operatorAccount;
    return op ? std::optional<std::string>(op->id) : std::nullopt;
}

std::optional<std::string> SupplierOrders::operatorRoleName() const {
    const auto& op = till().operatorAccount;
    return op ? std::optional<std::string>(std::string(name(op->role))) : std::nullopt;
}

ScopeFilter SupplierOrders::scope() const {
    const SyncContext& scope = _context.syncContext;
    return {.branchId = scopeIdFilter(scope.branchId),
            .deviceId = scopeIdFilter(scope.deviceId),
            .storeId = scopeIdFilter(scope.storeId),
            .tenantId = scopeIdFilter(scope.tenantId)};
}

// The shop's products, whichever of its tills made them.
ScopeFilter SupplierOrders::productScope() const {
    ScopeFilter shop = scope();
    shop.deviceId.reset();
    return shop;
}

// Naming this till as the one that writes the product next (as its sync task does).
std::optional<Product> SupplierOrders::storedProduct(const std::string& productId) const {
    std::optional<Product> product = _context.repository->getProductById(productId, productScope());
    if (product && !_context.syncContext.deviceId.empty()) product->deviceId = _context.syncContext.deviceId;
    return product;
}

std::string SupplierOrders::scopedRecordId(const std::string& prefix, std::vector<std::string> parts,
                                           const DateTime& at) const {
    const SyncContext& scope = _context.syncContext;
    return ScopedIdFactory::create(prefix, {.tenantId = scope.tenantId,
                                            .storeId = scope.storeId,
                                            .deviceId = scope.deviceId,
                                            .parts = std::move(parts),
                                            .now = at});
}

StockMovement SupplierOrders::buildStockMovement(const std::string& productId, std::int64_t before,
                                                 std::int64_t delta, const std::optional<std::string>& reference,
                                                 StockMovementType type) const {
    // The stock after the movement is derived here, so before and delta must belong together: a
    // return of 3 from 12 passes before 12, after 9 and delta -3.
    return Catalogue(_context)._buildStockMovement(operatorId(), productId, before, before + delta, delta, reference,
                                                   type);
}

PreparedMutableSyncMutation SupplierOrders::prepareUpdate(const std::string& entityId, const std::string& entityType,
                                                          const JsonMap& payload,
                                                          std::optional<std::int64_t> sequenceNumber) const {
    return _context.syncCoordinator->prepareMutableMutation(entityId, entityType, SyncOperation::update, payload,
                                                            operatorRoleName(), operatorId(), sequenceNumber);
}

void SupplierOrders::addNumbered(ScopedMutationBatch& batch, const std::string& entityId,
                                 const std::string& entityType, const JsonMap& payload, std::int64_t& sequence) const {
    // The number is used first and then raised, so the next record prepared with this counter gets
    // the following one.
    const PreparedMutableSyncMutation prepared = prepareUpdate(entityId, entityType, payload, sequence++);
    // A product on two lines is prepared twice against the same outbox: the live task both would supersede is
    // superseded once, by the first, or the batch refuses the whole command.
    PreparedMutableSyncMutation kept{.task = prepared.task};
    // The resolution record at i belongs to the superseded task at i, so the two are kept or
    // dropped together.
    for (std::size_t i = 0; i < prepared.supersededTasks.size(); ++i) {
        const std::string& id = prepared.supersededTasks[i].id;
        const bool already = std::any_of(batch.expectedResolvedSyncTasks.begin(), batch.expectedResolvedSyncTasks.end(),
                                         [&](const SyncTask& task) { return task.id == id; });
        if (already) continue;
        kept.supersededTasks.push_back(prepared.supersededTasks[i]);
        kept.resolutionRecords.push_back(prepared.resolutionRecords[i]);
    }
    // The new task is added even when everything it supersedes was already in the batch.
    batch.addPreparedMutation(kept);
}

void SupplierOrders::addPendingTask(ScopedMutationBatch& batch, const std::string& entityId,
                                    const std::string& entityType, const JsonMap& payload,
                                    std::int64_t& sequence) const {
    // Takes its number just as addNumbered does, so creates and updates given the same counter
    // share one unbroken series.
    batch.syncTasks.push_back(_context.syncCoordinator->preparePendingTask(entityId, entityType, SyncOperation::create,
                                                                           payload, sequence++));
}

}  // namespace pos
