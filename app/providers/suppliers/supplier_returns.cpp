/*
 * Works out what can still go back to a supplier from received orders, and carries out such
 * returns. The read side builds ledgers (return tally, product stocks, payment tally) and hands
 * them to SupplierOrderFigures, which does the arithmetic; the overloads without a ledger read one
 * for a single question. Return movements are tied to an order by the fingerprint inside their
 * reference. The command compares the caller's ledger fingerprint with a fresh one, checks each
 * requested line, builds one batch in memory and commits it once. The audit record and the status
 * text follow only after that commit.
 */
#include <algorithm>
#include <map>
#include <set>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "core_domain/value_objects/supplier_return_evidence.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/ledgers/supplier_order_reads.h"
#include "data_local/ledgers/supplier_return_tally.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/scope_filter.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/minor_currency_message.h"
#include "providers/suppliers/supplier_order_figures.h"
#include "providers/suppliers/supplier_order_ledgers.h"
#include "providers/suppliers/supplier_orders.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// The refusal in returnPurchaseItems spells this limit out in words, so the constant and that text
// have to change together.
constexpr std::size_t kMaxDetail = SupplierReturnEvidence::kMaxDetailLength;

// Gives nullopt for a movement whose reference does not parse as return evidence;
// returnMovementsOf then leaves that movement out.
std::optional<std::string> evidenceFingerprint(const StockMovement& movement) {
    const auto evidence = SupplierReturnEvidence::tryParse(movement.reference);
    return evidence ? std::optional(evidence->fingerprint) : std::nullopt;
}

// The requested lines by trimmed id, in the order first requested.
std::vector<std::pair<std::string, std::int64_t>> requestedLines(const std::vector<SupplierReturnLineInput>& lines) {
    std::vector<std::pair<std::string, std::int64_t>> requested;
    std::set<std::string> seen;
    for (const SupplierReturnLineInput& input : lines) {
        const std::string id = text::trim(input.purchaseLineId);
        // Ids are trimmed before the duplicate check, so "a" and " a " count as the same line.
        // Zero and negative quantities stop here, which lets the later code treat every quantity
        // as at least 1.
        if (id.empty() || input.quantity < 1) throw StateError("Supplier return quantities must be positive.");
        // insert reports false when the id is already in the set. A repeat is refused and not
        // added up, because both entries would be measured against the same tally, which is read
        // once for the action.
        if (!seen.insert(id).second) throw StateError("The same purchase line cannot be returned twice in one action.");
        requested.emplace_back(id, input.quantity);
    }
    return requested;
}

// Goes through all the lines and does not stop at the first match, so that an id found twice is
// refused just like one not found. The result refers into the order, which has to outlive it.
const PurchaseLine& uniqueLine(const Purchase& order, const std::string& lineId) {
    const PurchaseLine* found = nullptr;
    int count = 0;
    for (const PurchaseLine& line : order.lines) {
        if (line.id != lineId) continue;
        found = &line;
        ++count;
    }
    if (count != 1) throw StateError("Supplier return purchase line is missing or ambiguous.");
    return *found;
}

}  // namespace

// Finds the order's return movements by computing the fingerprint of each order and line id pair
// and keeping the movements whose reference carries one of them. An order without lines therefore
// has no return movements.
std::vector<StockMovement> SupplierOrders::returnMovementsOf(const Purchase& order) const {
    std::set<std::string> fingerprints;
    for (const PurchaseLine& line : order.lines) {
        fingerprints.insert(SupplierReturnEvidence::fingerprintFor(order.id, line.id));
    }
    std::vector<StockMovement> movements = _context.repository->listSupplierReturnMovements(scope());
    // A movement has to pass three tests to stay: the return type, a reference that parses, and a
    // fingerprint of this order. The type is tested as well because the fingerprint alone says
    // nothing about the kind of movement.
    std::erase_if(movements, [&](const StockMovement& movement) {
        const auto fingerprint = evidenceFingerprint(movement);
        return movement.type != StockMovementType::supplierReturn || !fingerprint ||
               !fingerprints.contains(*fingerprint);
    });
    return movements;
}

// Fills the return tally and the product stocks but leaves payments at their default, which
// supplierOrderLedgers fills in afterwards. The tally is read with the given scope, the stocks
// with productScope().
SupplierOrderLedgers SupplierOrders::returnLedgersOf(const std::vector<Purchase>& orders,
                                                     const ScopeFilter& returnScope) const {
    SupplierOrderLedgers ledgers{.returns = _context.repository->supplierReturnTally(returnScope)};
    std::set<std::string> ids;
    for (const Purchase& order : orders) {
        // Only received orders can be returned, so the products of other orders are not looked up.
        // The set also keeps a product that stands on several lines from being asked for twice.
        if (order.status != PurchaseStatus::received) continue;
        for (const PurchaseLine& line : order.lines) ids.insert(line.productId);
    }
    for (ProductStock& stock : readProductStocks(_context.store->connection(), {ids.begin(), ids.end()}, productScope())) {
        // The id is copied out first because the next line moves from the stock entry, and the id
        // belongs to that entry.
        std::string id = stock.productId;
        ledgers.products.emplace(std::move(id), std::move(stock));
    }
    return ledgers;
}

SupplierOrderLedgers SupplierOrders::supplierOrderLedgers(const std::vector<Purchase>& orders) const {
    const ScopeFilter shop = ledgerScope();
    // Both tallies are read over the same shop scope, so that one set of ledgers can serve a whole
    // list of orders without a read for each.
    SupplierOrderLedgers ledgers = returnLedgersOf(orders, shop);
    ledgers.payments = _context.repository->supplierPaymentTally(shop);
    return ledgers;
}

SupplierOrderFigures SupplierOrders::supplierOrderFigures(const SupplierOrderLedgers& ledgers) const {
    // The clock goes in as a function, so the figures can ask for the time themselves. It captures
    // this object, so the figures must not be kept longer than it lives.
    return SupplierOrderFigures(ledgers, scope(), [this] { return _context.clock.nowUtc(); });
}

// Tenant and store only: a superset of the register's scope and of every listed order's own.
ScopeFilter SupplierOrders::ledgerScope() const {
    const ScopeFilter terminal = scope();
    // Only the two named fields are copied; the rest of the filter keeps its defaults and so drops
    // what scope() may have set there.
    return {.storeId = terminal.storeId, .tenantId = terminal.tenantId};
}

// Reads the tally anew on each call. A caller with several lines should read it once and use the
// overload below, as supplierReturnedUnitsForPurchase does.
std::int64_t SupplierOrders::supplierReturnedQuantityForLine(const Purchase& order, const PurchaseLine& line) const {
    return supplierReturnedQuantityForLine(order, line, _context.repository->supplierReturnTally(scope()));
}

std::int64_t SupplierOrders::supplierReturnedQuantityForLine(const Purchase& order, const PurchaseLine& line,
                                                             const SupplierReturnTally& returns) const {
    // The register's own scope goes along with the order and line, since the tally passed in may
    // have been read over the wider ledgerScope().
    return returns.returnedQuantityFor(order, line, scope());
}

std::int64_t SupplierOrders::supplierReturnableQuantityForLine(const Purchase& order, const PurchaseLine& line) const {
    // The copy keeps the order's status but only this one line, so the ledgers read the stock of a
    // single product. The status matters: for an order that is not received no stock is read at
    // all.
    Purchase one = order;
    one.lines = {line};
    return supplierReturnableQuantityForLine(order, line, returnLedgersOf({one}, scope()));
}

std::int64_t SupplierOrders::supplierReturnableQuantityForLine(const Purchase& order, const PurchaseLine& line,
                                                               const SupplierOrderLedgers& ledgers) const {
    return supplierOrderFigures(ledgers).returnableQuantity(order, line);
}

std::int64_t SupplierOrders::supplierReturnableUnitsForPurchase(const Purchase& order) const {
    // Here the whole order goes into the ledgers, so the stocks of all its products come from one
    // read.
    return supplierReturnableUnitsForPurchase(order, returnLedgersOf({order}, scope()));
}

std::int64_t SupplierOrders::supplierReturnableUnitsForPurchase(const Purchase& order,
                                                                const SupplierOrderLedgers& ledgers) const {
    return supplierOrderFigures(ledgers).returnableUnits(order);
}

std::int64_t SupplierOrders::supplierReturnedUnitsForPurchase(const Purchase& order) const {
    return supplierReturnedUnitsForPurchase(order, _context.repository->supplierReturnTally(scope()));
}

// Adds up the returned quantities line by line from one tally, so the sum rests on a single
// reading. An order without lines gives 0.
std::int64_t SupplierOrders::supplierReturnedUnitsForPurchase(const Purchase& order,
                                                              const SupplierReturnTally& returns) const {
    std::int64_t units = 0;
    for (const PurchaseLine& line : order.lines) units += supplierReturnedQuantityForLine(order, line, returns);
    return units;
}

// Condenses the order's return history into one value, so that a caller can hold it while a window
// is open and returnPurchaseItems can tell whether the history has moved on. An order with no
// returns gives the digest of an empty list.
std::string SupplierOrders::supplierReturnLedgerFingerprint(const Purchase& order) const {
    std::vector<std::string> lines;
    for (const StockMovement& movement : returnMovementsOf(order)) {
        // Id, product, quantity, time and reference all go in, so a change in any of them changes
        // the text that is digested. The time is turned to UTC first, so that one instant is
        // written the same way whatever its offset.
        lines.push_back(movement.id + "|" + movement.productId + "|" + std::to_string(movement.quantityDelta) + "|" +
                        movement.occurredAt.toUtc().toIso8601() + "|" + movement.reference.value_or(""));
    }
    return ledgerDigest(std::move(lines));
}

// Every check runs while the changes exist only in memory. A StateError thrown at any point before
// the commit, even on the last line, leaves stock, movements and tasks as they were.
QCoro::Task<bool> SupplierOrders::returnPurchaseItems(std::string orderId, SupplierReturnSelection selection) {
    CommandSpec spec{.action = "Supplier return",
                     .busyText = "Supplier return paused while another action finishes.",
                     .syncAfterSuccess = true};
    return _context.guard().run(std::move(spec), [this, orderId, selection]() mutable -> QCoro::Task<void> {
        _context.guard().requirePermission(StaffPermission::purchaseManage, "Supplier return");
        _context.guard().requireBusinessWriteAllowed("Supplier return", true);
        const std::optional<Purchase> order = purchaseById(orderId);
        if (!order) throw StateError("Purchase was not found.");
        if (order->status != PurchaseStatus::received) {
            throw StateError("Only received purchases can be returned to the supplier.");
        }
        // Refuses even when the quantities would still fit. If 10 units were left when the window
        // opened and 3 have gone back since, a request for 5 fits the remaining 7, but the user
        // decided on figures that no longer hold.
        if (supplierReturnLedgerFingerprint(*order) != selection.ledgerFingerprint) {
            throw StateError(
                "Supplier return history changed while the return window was open. Refresh Suppliers and review the "
                "remaining quantities.");
        }
        if (selection.lines.empty()) throw StateError("Select at least one received item to return.");
        // A detail of blanks becomes an empty string here, not nullopt. The check for the reason
        // "other" therefore has to look for blank as well as absent.
        const std::optional<std::string> detail =
            selection.detail ? std::optional(text::trim(*selection.detail)) : std::nullopt;
        if (selection.reason == SupplierReturnReason::other && text::isBlankOrNull(detail)) {
            throw StateError("Other supplier return requires factual detail.");
        }
        if (!isNormalText(detail, kMaxDetail)) {
            throw StateError("Supplier return detail must be 80 characters or fewer and contain normal text only.");
        }
        // Turns an empty detail into nullopt for the evidence and the movement id. The task
        // payload and the audit record take the trimmed detail from above instead.
        const std::optional<std::string> evidenceDetail = text::trimToNull(detail);
        const auto requested = requestedLines(selection.lines);
        // One reading serves all the lines. It stays right throughout the loop because no purchase
        // line occurs twice and nothing is written until the end.
        const SupplierReturnTally returned = _context.repository->supplierReturnTally(scope());

        // A single reading of the clock for the whole action, so all the products get the same
        // update time and the movement times can be counted up from it.
        const DateTime now = _context.clock.nowUtc();
        const SyncContext& scopeIds = _context.syncContext;
        // Holds the products with their lowered stock until the commit. The map sorts by id, so
        // firstSeen keeps the order in which they were requested.
        std::map<std::string, Product> running;
        std::vector<std::string> firstSeen;
        ScopedMutationBatch batch;
        JsonMap auditLines = JsonMap::array();
        JsonMap movementIds = JsonMap::array();
        std::int64_t units = 0;
        std::int64_t credit = 0;
        // Both calls that add tasks in the loop work with this one counter, which starts at the
        // next free number, so the tasks of the batch share one run of numbers.
        std::int64_t sequence = _context.syncCoordinator->nextPendingSequenceNumber();
        for (std::size_t k = 0; k < requested.size(); ++k) {
            const auto& [lineId, quantity] = requested[k];
            const PurchaseLine& line = uniqueLine(*order, lineId);
            // What is left by the order alone: of 10 bought with 4 returned, 6 remain, so a
            // request for 7 is refused. A fully returned line has 0 left and refuses any request,
            // as quantities start at 1.
            const std::int64_t remaining = line.quantity - supplierReturnedQuantityForLine(*order, line, returned);
            if (quantity > remaining) {
                throw StateError(line.productName + ": only " + std::to_string(remaining) +
                                 " unit(s) remain returnable from this purchase.");
            }
            // The store binds every return movement to the product's stock after the whole batch, so a second
            // line of one product could never be stored with the first; say so instead of failing on the batch.
            if (running.contains(line.productId)) {
                throw StateError(line.productName + ": only one line of a product can be returned in one action.");
            }
            // Stock comes from the product as it is stored now, not from the purchase line, which
            // only supplies the id and the name for the messages.
            std::optional<Product> stored = storedProduct(line.productId);
            if (!stored || !isReceivable(*stored)) {
                throw StateError(line.productName + ": the current stock-tracked product is unavailable.");
            }
            // The check above has made sure the id is new, so emplace really inserts and the
            // reference taken below points at this action's own copy.
            const auto found = running.emplace(line.productId, std::move(*stored)).first;
            firstSeen.push_back(line.productId);
            Product& product = found->second;
            // The second ceiling, apart from what the order allows. With 10 bought, none returned
            // and 3 still in stock, a request for 4 passes the first check and stops here, so
            // stock cannot go below zero.
            if (quantity > product.stockOnHand) {
                throw StateError(line.productName + ": only " + std::to_string(product.stockOnHand) +
                                 " unit(s) are currently in stock. Return quantity cannot exceed physical stock.");
            }
            // Has to be taken before the stock is lowered, since the movement records both sides.
            // With 8 in stock and 3 returned it gets before 8, after 5 and a change of -3.
            const std::int64_t before = product.stockOnHand;
            product.stockOnHand = before - quantity;
            product.updatedAt = now;

            // Sets each movement one microsecond after the one before, in request order: the third
            // line (k = 2) happens at now plus 2. Movements of one action thus have distinct
            // times.
            const DateTime occurredAt = now.addMicros(static_cast<std::int64_t>(k));
            const std::string reasonCode(code(selection.reason));
            // The id is built from the order, line, quantity, reason, detail and time together
            // with the scope ids. The reference carries the purchase and line ids as evidence, and
            // it is by this reference that returnMovementsOf later finds the movement again.
            const StockMovement movement{
                .id = ScopedIdFactory::createEvidenceBound(
                    "supplier_return", scopeIds.tenantId, scopeIds.storeId, scopeIds.branchId, scopeIds.deviceId,
                    {order->id, line.id, std::to_string(quantity), reasonCode, evidenceDetail.value_or("")},
                    occurredAt),
                .productId = line.productId,
                .tenantId = scopeIds.tenantId,
                .storeId = scopeIds.storeId,
                .branchId = scopeIds.branchId,
                .deviceId = scopeIds.deviceId,
                .quantityDelta = -quantity,
                .quantityBefore = before,
                .quantityAfter = before - quantity,
                .type = StockMovementType::supplierReturn,
                .occurredAt = occurredAt,
                .reference = SupplierReturnEvidence::build({.detail = evidenceDetail,
                                                            .purchaseId = order->id,
                                                            .purchaseLineId = line.id,
                                                            .purchaseReference = order->reference,
                                                            .reason = selection.reason}),
                .operatorId = operatorId(),
            };
            // The unit cost is rounded to whole minor units before it is multiplied, so the credit
            // is always an exact multiple of the unit figure shown beside it: 20.00 becomes 2000,
            // and 3 units give 6000.
            const std::int64_t unitCostMinor = money::roundedMinorUnits(line.unitCost);
            const std::int64_t lineCredit = unitCostMinor * quantity;
            // Starts from the movement's own fields and adds the purchase, the reason and the
            // credit. These extras are added to the task payload, not to the movement in the
            // batch.
            JsonMap payload = movement.toMap();
            payload["referenceId"] = order->id;
            payload["purchaseId"] = order->id;
            payload["purchaseLineId"] = line.id;
            payload["supplierReturnReasonCode"] = reasonCode;
            payload["supplierReturnReasonLabel"] = std::string(label(selection.reason));
            payload["supplierReturnReasonDetail"] = optionalJson(detail);
            payload["supplierReturnQuantity"] = quantity;
            payload["supplierReturnUnitCostMinor"] = unitCostMinor;
            payload["supplierReturnCreditMinor"] = lineCredit;

            batch.stockMovements.push_back(movement);
            // The product is written out after its stock was lowered, so the task carries the new
            // stock. It is added before the task of the movement that caused the change.
            addNumbered(batch, product.id, "product", product.toMap(), sequence);
            addPendingTask(batch, movement.id, "stock_movement", payload, sequence);
            movementIds.push_back(movement.id);
            auditLines.push_back(JsonMap{{"purchaseLineId", line.id},
                                         {"productId", line.productId},
                                         {"productName", line.productName},
                                         {"quantity", quantity},
                                         {"unitCostMinor", unitCostMinor},
                                         {"creditMinor", lineCredit}});
            units += quantity;
            credit += lineCredit;
        }
        // Walks firstSeen and not the map, so the products go into the batch in request order.
        for (const std::string& id : firstSeen) batch.productsToUpsert.push_back(running.at(id));
        // Products, movements and tasks go to the store in one call, after every line has passed.
        _context.repository->commitScopedMutationBatch(batch);

        // Comes after the commit so that a refused return leaves no audit record claiming it
        // happened. The totals and movement ids are those gathered in the loop.
        _context.audit().recordAfterCommit({.eventType = "purchase.supplier_returned",
                                            .entityType = "purchase",
                                            .entityId = order->id,
                                            .details = JsonMap{{"reference", order->reference},
                                                               {"supplierName", order->supplierName},
                                                               {"reasonCode", std::string(code(selection.reason))},
                                                               {"reasonLabel", std::string(label(selection.reason))},
                                                               {"reasonDetail", optionalJson(detail)},
                                                               {"returnUnits", units},
                                                               {"creditMinor", credit},
                                                               {"movementIds", movementIds},
                                                               {"lines", auditLines}}});
        _context.setStatus("Returned " + std::to_string(units) + " unit(s) to " + order->supplierName +
                           " \u2022 credit evidence " + formatMinorCurrencyForMessage(credit));
        co_return;
    });
}

}  // namespace pos
