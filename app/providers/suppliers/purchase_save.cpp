/*
 * Saves, cancels and looks up supplier orders, and starts the worker that reads them for display.
 * A save trims the request, checks its header, tests the stored order for locks and changes,
 * builds a complete checked order and then writes it with its sync task in one batch. Saving and
 * cancelling both run inside the command guard and refuse by throwing StateError before the
 * commit, with the audit entry and status text after it. Every edit or cancel moves updatedAt,
 * which later commands compare to detect a stale screen.
 */
#include <cmath>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "core_domain/value_objects/money_range.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/ledgers/supplier_order_reads.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/scope_filter.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/snapshot_worker.h"
#include "providers/suppliers/supplier_order_figures.h"
#include "providers/suppliers/supplier_orders.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// Used for both the requested and the stored status, so a save can neither put an order into one
// of these states nor edit one already there.
bool isLocked(PurchaseStatus status) {
    return status == PurchaseStatus::received || status == PurchaseStatus::cancelled;
}

// Throws the first refusal of the order's own fields, before anything is read.
void checkHeader(const PurchaseSaveRequest& request) {
    // Expects text that savePurchase has already trimmed, so a name of spaces arrives here empty.
    // The empty tests come first to give the plainer message before the length and character
    // rules.
    if (request.reference.empty()) throw StateError("Purchase reference is required.");
    if (request.supplierName.empty()) throw StateError("Supplier name is required.");
    // Payments and returns accept no longer texts; an order they refuse could never be settled.
    if (!SupplierOrders::isRequiredNormalText(request.reference, SupplierOrders::kMaxReferenceLength)) {
        throw StateError("Purchase reference must be 1-60 normal-text characters.");
    }
    if (!SupplierOrders::isRequiredNormalText(request.supplierName, SupplierOrders::kMaxSupplierNameLength)) {
        throw StateError("Supplier name must be 1-120 normal-text characters.");
    }
    if (!SupplierOrders::isNormalText(request.supplierInvoiceNumber, SupplierOrders::kMaxInvoiceNumberLength)) {
        throw StateError("Supplier invoice number must be at most 80 normal-text characters.");
    }
    const auto& terms = request.paymentTermsDays;
    // Missing terms pass. Zero days is a valid value and not the same as no terms.
    if (terms && (*terms < 0 || *terms > SupplierOrders::kMaxPaymentTermsDays)) {
        throw StateError("Payment terms must be between 0 and 3650 days.");
    }
    if (request.lines.empty()) throw StateError("Add at least one purchase line.");
    if (isLocked(request.status)) {
        throw StateError(
            "Purchase save status must be Draft or Waiting. Receive or cancel the order through its dedicated "
            "action.");
    }
}

// The order of the checks matters: the line total dereferences tryMinorUnits without a test,
// relying on the unit cost check before it to have refused an amount that has no minor-unit value.
// For example, 2.50 times 4 is checked as 250 times 4, or 1000 pesewas.
void checkLineFigures(const PurchaseLineInput& line) {
    if (line.quantity < 1 || line.quantity > SupplierOrders::kMaxQuantity) {
        throw StateError("Purchase quantities must be from 1 to 999999.");
    }
    // Balances are kept in whole pesewas; a cost between two could never be paid off.
    if (auto refusal = money::enteredAmountRefusal(line.unitCost, "Purchase unit cost")) throw StateError(*refusal);
    if (auto refusal = money::enteredTotalRefusal(*money::tryMinorUnits(line.unitCost), line.quantity,
                                                  "Purchase line total")) {
        throw StateError(*refusal);
    }
    // A blank selling price is allowed and skips these checks. Unlike the cost, it has no line
    // total to check because it adds nothing to what is owed.
    if (line.sellingPrice) {
        if (!std::isfinite(*line.sellingPrice) || *line.sellingPrice < 0) {
            throw StateError("Purchase selling price must be a finite non-negative amount or blank.");
        }
        if (auto refusal = money::enteredAmountRefusal(*line.sellingPrice, "Purchase selling price")) {
            throw StateError(*refusal);
        }
    }
}

// The order's total in minor units stays within the money range, as each line does.
void checkOrderTotal(const std::vector<PurchaseLineInput>& lines) {
    // Call this only after checkLineFigures has passed every line, since the conversion is
    // dereferenced untested. Lines that are each in range can still add up to too much. Lines of
    // 250 times 4 and 100 times 3 give 1300, which is checked with quantity 1 because the
    // quantities are already multiplied in.
    std::int64_t total = 0;
    for (const PurchaseLineInput& line : lines) total += *money::tryMinorUnits(line.unitCost) * line.quantity;
    if (auto refusal = money::enteredTotalRefusal(total, 1, "Purchase total")) throw StateError(*refusal);
}

}  // namespace

std::vector<Purchase> SupplierOrders::purchases() const { return _context.repository->listPurchases(scope()); }

// Asks the store through its connection, without building the list that purchases() returns.
bool SupplierOrders::hasMorePurchasesThan(std::int64_t count) const {
    return purchasesExceed(_context.store->connection(), scope(), count);
}

std::unique_ptr<SnapshotWorker> SupplierOrders::startOrdersWorker(
    QObject* context, std::function<std::function<void()>(SupplierOrdersSnapshot)> build,
    std::function<void()> failed) const {
    // A disposed context gives no worker, so the caller must handle a null result.
    if (_context.isDisposed()) return nullptr;
    // Scopes and time are taken here and copied into the job, which then needs nothing from this
    // object or its context while it reads. Orders, ledgers and products each have their own
    // scope.
    const SupplierOrderScopes scopes{.orders = scope(), .ledgers = ledgerScope(), .products = productScope()};
    const DateTime now = _context.clock.nowUtc();
    auto job = [scopes, now, build = std::move(build)](SnapshotConnection& connection) -> std::function<void()> {
        std::optional<SupplierOrdersRead> read =
            connection.run([&](SQLite::Database& db) { return readSupplierOrders(db, scopes); });
        // A failed or cancelled read returns an empty function, and build is not called on partial
        // data.
        if (!read || connection.cancelled()) return {};
        // The snapshot carries the same scope and time the read was started with, so figures built
        // from it, such as days to a due date, share one moment.
        SupplierOrdersSnapshot snapshot{.purchases = std::move(read->purchases),
                                        .ledgers = {.returns = std::move(read->returns),
                                                    .payments = std::move(read->payments)},
                                        .registerScope = scopes.orders,
                                        .now = now};
        snapshot.ledgers.products.reserve(read->products.size());
        for (ProductStock& stock : read->products) {
            // The id is copied out before the stock is moved into the map, since it serves as the
            // key as well as being part of the value.
            std::string id = stock.productId;
            snapshot.ledgers.products.emplace(std::move(id), std::move(stock));
        }
        return build(std::move(snapshot));
    };
    return std::make_unique<SnapshotWorker>(_context.store->databasePath(), context, std::move(job),
                                            std::move(failed));
}

// A blank id gives none without a query. The lookup is limited to the current scope, so an order
// outside it counts as not found.
std::optional<Purchase> SupplierOrders::purchaseById(const std::string& id) const {
    const std::string trimmed = text::trim(id);
    if (trimmed.empty()) return std::nullopt;
    return _context.repository->getPurchaseById(trimmed, scope());
}

QCoro::Task<bool> SupplierOrders::savePurchase(PurchaseSaveRequest request) {
    CommandSpec spec{.action = "Purchase save",
                     .busyText = "Purchase save paused while another action finishes.",
                     .syncAfterSuccess = true};
    // The request is moved into the lambda, which is mutable because the fields are trimmed in
    // place before they are checked.
    return _context.guard().run(std::move(spec), [this, request = std::move(request)]() mutable -> QCoro::Task<void> {
        _context.guard().requirePermission(StaffPermission::purchaseManage, "Purchase save");
        _context.guard().requireBusinessWriteAllowed("Purchase save", true);
        // A blank id becomes none, which makes this a new order; an id that is present must match
        // a stored order.
        request.orderId = text::trimToNull(request.orderId);
        request.reference = text::trim(request.reference);
        request.supplierName = text::trim(request.supplierName);
        request.supplierInvoiceNumber = text::trimToNull(request.supplierInvoiceNumber);
        checkHeader(request);

        std::optional<Purchase> existing;
        if (request.orderId) {
            existing = purchaseById(*request.orderId);
            if (!existing) throw StateError("Purchase no longer exists. Refresh Suppliers before saving.");
            // The stored status is tested here, apart from the requested one in checkHeader: a
            // request for Draft must not reopen an order that was received or cancelled.
            if (isLocked(existing->status)) {
                throw StateError("Received or cancelled purchases are locked. Create a new purchase for corrections.");
            }
            // The expected time is optional for a save, unlike receive and cancel. When it is
            // given, an order changed since it was opened is refused instead of overwritten.
            if (request.expectedUpdatedAt && !sameInstant(existing->updatedAt, *request.expectedUpdatedAt)) {
                throw StateError("Purchase changed after it was opened. Refresh Suppliers before saving.");
            }
        }
        // Everything that can refuse the order's content runs in checkedOrder, before
        // writeSavedOrder touches the repository.
        const Purchase order = checkedOrder(request, existing);
        writeSavedOrder(order, !existing);
        _context.setStatus((existing ? "Purchase updated: " : "Purchase created: ") + order.reference);
        co_return;
    });
}

// Reads and checks, then returns the full order to store; it writes nothing itself. It expects a
// request that has been trimmed and has passed checkHeader, and an existing order that is not
// locked.
Purchase SupplierOrders::checkedOrder(const PurchaseSaveRequest& request, const std::optional<Purchase>& existing) {
    const SyncContext& scopeIds = _context.syncContext;
    const auto clash = _context.repository->findPurchaseByReference(request.reference, scopeIds.branchId,
                                                                    scopeIds.storeId, scopeIds.tenantId);
    // An edit that keeps its reference finds itself, so only a match with a different id is a
    // clash. For a new order any match is one.
    if (clash && (!existing || clash->id != existing->id)) {
        throw StateError("Purchase reference \"" + request.reference + "\" already exists.");
    }

    std::vector<PurchaseLineInput> lines;
    lines.reserve(request.lines.size());
    for (const PurchaseLineInput& input : request.lines) {
        checkLineFigures(input);
        const std::optional<Product> stored = storedProduct(input.product.id);
        if (!stored) throw StateError("Purchase line product no longer exists: " + input.product.name + ".");
        if (!isReceivable(*stored)) {
            throw StateError("Purchase lines must use stock-tracked products. " + stored->name +
                             " is not stock-tracked.");
        }
        // The stored product replaces the one from the editor, so the line takes its current SKU
        // and name even if the product was renamed while the editor was open.
        PurchaseLineInput kept = input;
        kept.product = *stored;
        lines.push_back(std::move(kept));
    }
    checkOrderTotal(lines);

    const DateTime now = _context.clock.nowUtc();
    // The purchase date is cut to its UTC day before the due date is derived from it, so the time
    // of day can't shift the terms.
    const DateTime purchaseDay = utcCalendarDay(request.purchaseDate);
    // An edit keeps the order's id and createdAt, while updatedAt moves to now. The other fields
    // come from the request and the current sync context, so a field left blank in the editor is
    // cleared and not carried over from the stored order.
    Purchase order{
        .id = existing ? existing->id : scopedRecordId("purchase", {request.reference}, now),
        .reference = request.reference,
        .supplierName = request.supplierName,
        .purchaseDate = purchaseDay,
        .status = request.status,
        .tenantId = scopeIds.tenantId,
        .storeId = scopeIds.storeId,
        .branchId = scopeIds.branchId,
        .deviceId = scopeIds.deviceId,
        .notes = text::trimToNull(request.notes),
        .supplierInvoiceNumber = request.supplierInvoiceNumber,
        .paymentTermsDays = request.paymentTermsDays,
        .dueDate = dueDateFor(purchaseDay, request.paymentTermsDays),
        .createdAt = existing ? existing->createdAt : now,
        .updatedAt = now,
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const PurchaseLineInput& line = lines[i];
        const auto offset = static_cast<std::int64_t>(i);
        order.lines.push_back(PurchaseLine{
            .id = scopedRecordId("purchase_line", {request.reference, std::to_string(i)}, now.addMicros(offset)),
            .purchaseId = order.id,
            .productId = line.product.id,
            .sku = line.product.sku,
            .productName = line.product.name,
            .quantity = line.quantity,
            .unitCost = line.unitCost,
            .sellingPrice = line.sellingPrice,
            .expiryDate = line.expiryDate,
            .notes = text::trimToNull(line.notes),
        });
    }
    return order;
}

// isNew must match whether the order was found in the store, because it selects a create or an
// update task and the audit event. The order and its task share one batch, so a saved order isn't
// left without its sync task.
void SupplierOrders::writeSavedOrder(const Purchase& order, bool isNew) {
    ScopedMutationBatch batch{.purchasesToUpsert = {order}};
    if (isNew) {
        batch.syncTasks.push_back(
            _context.syncCoordinator->preparePendingTask(order.id, "purchase", SyncOperation::create, order.toMap()));
    } else {
        batch.addPreparedMutation(prepareUpdate(order.id, "purchase", order.toMap()));
    }
    _context.repository->commitScopedMutationBatch(batch);
    // Recorded only once the commit has returned. Terms are tested for presence, not value, so 0
    // days is logged as 0 and missing terms as an empty JsonMap.
    _context.audit().recordAfterCommit(
        {.eventType = isNew ? "purchase.created" : "purchase.updated",
         .entityType = "purchase",
         .entityId = order.id,
         .details = JsonMap{{"reference", order.reference},
                            {"supplierName", order.supplierName},
                            {"lineCount", order.lines.size()},
                            {"status", std::string(name(order.status))},
                            {"subtotal", order.subtotal()},
                            {"supplierInvoiceNumber", optionalJson(order.supplierInvoiceNumber)},
                            {"paymentTermsDays", order.paymentTermsDays ? JsonMap(*order.paymentTermsDays) : JsonMap()},
                            {"dueDate", order.dueDate ? JsonMap(order.dueDate->toIso8601()) : JsonMap()}}});
}

// Cancelling changes no stock, because an order that has been received is refused and the others
// haven't raised any.
QCoro::Task<bool> SupplierOrders::cancelPurchase(std::string orderId, DateTime expectedUpdatedAt) {
    CommandSpec spec{.action = "Purchase cancel",
                     .busyText = "Purchase cancel paused while another action finishes.",
                     .syncAfterSuccess = true};
    return _context.guard().run(std::move(spec), [this, orderId, expectedUpdatedAt]() -> QCoro::Task<void> {
        _context.guard().requirePermission(StaffPermission::purchaseManage, "Purchase cancel");
        _context.guard().requireBusinessWriteAllowed("Purchase cancel", true);
        const std::optional<Purchase> order = purchaseById(orderId);
        if (!order) throw StateError("Purchase was not found.");
        // Tested before the status, so an order received after the confirmation opened is reported
        // as changed, since receiving also moves updatedAt.
        if (!sameInstant(order->updatedAt, expectedUpdatedAt)) {
            throw StateError("Purchase changed after cancel confirmation opened. Refresh Suppliers.");
        }
        if (order->status == PurchaseStatus::received) throw StateError("Received purchases cannot be cancelled.");
        if (order->status == PurchaseStatus::cancelled) {
            throw StateError("Purchase " + order->reference + " is already cancelled.");
        }
        // The order stays in the store with its lines and a new status. The new updatedAt makes
        // any editor or confirmation still open on it stale.
        const Purchase cancelled =
            order->copyWith({.status = PurchaseStatus::cancelled, .updatedAt = _context.clock.nowUtc()});
        // The cancelled order and its update task are committed together, as in a save.
        ScopedMutationBatch batch{.purchasesToUpsert = {cancelled}};
        batch.addPreparedMutation(prepareUpdate(cancelled.id, "purchase", cancelled.toMap()));
        _context.repository->commitScopedMutationBatch(batch);
        _context.audit().recordAfterCommit({.eventType = "purchase.cancelled",
                                            .entityType = "purchase",
                                            .entityId = cancelled.id,
                                            .details = JsonMap{{"reference", cancelled.reference}}});
        _context.setStatus("Purchase cancelled: " + cancelled.reference);
        co_return;
    });
}

}  // namespace pos
