/*
 * Receives a supplier order: raises product stock line by line, records a stock movement for each
 * line and marks the order as received. The work runs inside the command guard, and a refusal is
 * thrown as a StateError before anything is committed. Products are changed in running copies,
 * then committed in one batch with the movements, the order and the sync tasks. The audit entry
 * and the status text follow the commit.
 */
#include <cmath>
#include <map>

#include "core_domain/errors.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/suppliers/supplier_orders.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// Checks the stored line again just before its figures go into product stock and cost. The finite
// tests are needed because NaN is not less than 0 and would pass the sign test alone.
void checkReceivableLine(const PurchaseLine& line) {
    if (line.quantity < 1 || line.quantity > SupplierOrders::kMaxQuantity) {
        throw StateError("Purchase line quantity must be from 1 to 999999: " + line.productName + ".");
    }
    if (!std::isfinite(line.unitCost) || line.unitCost < 0) {
        throw StateError("Purchase line cost is invalid: " + line.productName + ".");
    }
    // Two valid figures can still overflow together: 999999 times a cost of 1e305 is beyond the
    // range of a double and becomes infinity.
    if (!std::isfinite(static_cast<double>(line.quantity) * line.unitCost)) {
        throw StateError("Purchase line total is invalid: " + line.productName + ".");
    }
    if (line.sellingPrice && (!std::isfinite(*line.sellingPrice) || *line.sellingPrice < 0)) {
        throw StateError("Purchase line selling price is invalid: " + line.productName + ".");
    }
}

}  // namespace

QCoro::Task<bool> SupplierOrders::receivePurchase(std::string orderId, DateTime expectedUpdatedAt) {
    CommandSpec spec{.action = "Purchase receive",
                     .busyText = "Purchase receive paused while another action finishes.",
                     .syncAfterSuccess = true};
    return _context.guard().run(std::move(spec), [this, orderId, expectedUpdatedAt]() -> QCoro::Task<void> {
        _context.guard().requirePermission(StaffPermission::purchaseManage, "Purchase receive");
        _context.guard().requireBusinessWriteAllowed("Purchase receive", true);
        const std::optional<Purchase> order = purchaseById(orderId);
        if (!order) throw StateError("Purchase was not found.");
        // The caller passes the updatedAt it showed in the confirmation. A difference means the
        // order was saved since, so the operator would be receiving lines they haven't seen.
        if (!sameInstant(order->updatedAt, expectedUpdatedAt)) {
            throw StateError("Purchase changed after receive confirmation opened. Refresh Suppliers.");
        }
        if (order->status == PurchaseStatus::cancelled) throw StateError("Cancelled purchases cannot be received.");
        // Without this refusal a second receive would add the same quantities to stock again.
        if (order->status == PurchaseStatus::received) {
            throw StateError("Purchase " + order->reference + " is already received.");
        }
        if (order->lines.empty()) throw StateError("Purchase " + order->reference + " has no receivable lines.");

        const DateTime now = _context.clock.nowUtc();
        // One running copy per product, so a product on two lines is raised by both and upserted once.
        std::map<std::string, Product> running;
        // The map iterates by product id, so this list keeps the order in which the lines first
        // name each product, for the upserts below.
        std::vector<std::string> firstSeen;
        ScopedMutationBatch batch;
        // Read once and passed along to number the tasks of the whole batch, since none of them is
        // stored until the commit.
        std::int64_t sequence = _context.syncCoordinator->nextPendingSequenceNumber();
        for (const PurchaseLine& line : order->lines) {
            checkReceivableLine(line);
            auto found = running.find(line.productId);
            if (found == running.end()) {
                std::optional<Product> stored = storedProduct(line.productId);
                if (!stored) throw StateError("Purchase line product was not found: " + line.productName + ".");
                found = running.emplace(line.productId, std::move(*stored)).first;
                firstSeen.push_back(line.productId);
            }
            // A reference into the map, so the assignment below updates the running copy that a
            // later line for the same product will find.
            Product& product = found->second;
            if (!isReceivable(product)) {
                throw StateError("Purchase line product is no longer stock-tracked: " + product.name + ".");
            }
            // Must be read before the product is replaced. With 10 in stock and two lines of 5 and
            // 3 for the same product, the movements start from 10 and 15 and the product ends at
            // 18.
            const std::int64_t before = product.stockOnHand;
            product = receivedCopy(product, line.quantity, line.unitCost, line.sellingPrice, line.expiryDate, now);
            const StockMovement movement = buildStockMovement(product.id, before, line.quantity,
                                                              "Purchase " + order->reference,
                                                              StockMovementType::purchase);
            batch.stockMovements.push_back(movement);
            // Queued per line with the product as it stands after that line, so a product on two
            // lines gets two tasks but a single upsert.
            addNumbered(batch, product.id, "product", product.toMap(), sequence);
            addPendingTask(batch, movement.id, "stock_movement", movement.toMap(), sequence);
        }
        const Purchase received =
            order->copyWith({.receivedAt = now, .status = PurchaseStatus::received, .updatedAt = now});
        addNumbered(batch, received.id, "purchase", received.toMap(), sequence);
        for (const std::string& id : firstSeen) batch.productsToUpsert.push_back(running.at(id));
        batch.purchasesToUpsert.push_back(received);
        // Stock, movements, order and tasks travel in one batch; splitting it could leave an order
        // marked as received without its stock, or the reverse.
        _context.repository->commitScopedMutationBatch(batch);

        // Kept after the commit, so a commit that throws leaves no entry for a receive that didn't
        // happen.
        _context.audit().recordAfterCommit({.eventType = "purchase.received",
                                            .entityType = "purchase",
                                            .entityId = received.id,
                                            .details = JsonMap{{"reference", received.reference},
                                                               {"lineCount", received.lines.size()},
                                                               {"stockMovements", batch.stockMovements.size()},
                                                               {"subtotal", received.subtotal()}}});
        _context.setStatus("Purchase received: " + received.reference);
        co_return;
    });
}

}  // namespace pos
