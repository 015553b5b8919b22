/*
 * Commits a batch of products, stock movements, sales and queued tasks as one transaction, after
 * checking the batch against itself and against the stored data. The checks run first and throw
 * StateError on a mismatch, so a refused batch stops before its first write. They share an index
 * from sale id to the caller's Sale objects, and several look at new sales alone, while others
 * cover the whole batch. The stock and availability checks compare with what is stored before the
 * batch, which is why they have to come ahead of the writes.
 */
#include "data_local/store/sqlite_local_store.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

// Passed for line and payment ids in place of the default limit that sale and session ids are held
// to.
constexpr std::size_t kBatchLineIdMaxLength = 1024;

// Movements of other types are left out of the stock checks below, though they are still recorded
// with the batch.
bool isSaleOrRefundMovement(const StockMovement& movement) {
    return movement.type == StockMovementType::sale || movement.type == StockMovementType::refund;
}

// A NULL scope value on the shift matches any receipt.
bool shiftScopeAdmits(const std::optional<std::string>& shiftValue, const std::optional<std::string>& receiptValue) {
    // A shift without a branch admits a receipt of any branch, but a shift with branch "A" refuses
    // both a receipt of "B" and one that names no branch.
    return !shiftValue || shiftValue == receiptValue;
}

}  // namespace

void SqliteLocalStore::commitSaleMutationBatch(const std::vector<Product>& products,
                                               const std::vector<std::string>& newSaleIds,
                                               const std::vector<Sale>& sales,
                                               const std::vector<StockMovement>& stockMovements,
                                               const std::vector<SyncTask>& syncTasks,
                                               const SaleMutationBatchOptions& options) {
    _runInUncountedImmediateTransaction([&] {
        // The index holds pointers into `sales`, which must not change while the callback runs.
        // Two sales with the same id would leave just the later one here;
        // _assertBatchSaleIdsUnique turns such a batch away before anything is written.
        SaleIndex salesById;
        for (const Sale& sale : sales) salesById[sale.id] = &sale;
        _assertNewSaleGraphsCanonical(salesById, newSaleIds);
        _assertNewSaleFinancialGraphsValid(salesById, newSaleIds);
        _assertBatchSaleIdsUnique(sales);
        _assertNewSaleIdsAvailable(newSaleIds);
        // Refund checks also yield the ids of originals whose status alone may be written, which
        // the saving loop below uses to choose between its two ways of saving.
        const std::vector<std::string> statusOnlyOriginals =
            _assertRefundMutationsAvailable(options.refundSaleIdsByOriginalSaleId, salesById, stockMovements);
        _assertNewSaleSessionsAvailable(salesById, newSaleIds);
        _assertPaymentReferencesAvailable(sales);
        // Reads the stored stock, so it has to run before upsertProduct replaces the products the
        // movements are compared with.
        _assertStockTransitionsAvailable(products, stockMovements);

        for (const Product& product : products) upsertProduct(product);
        for (const StockMovement& movement : stockMovements) recordStockMovement(movement);
        for (const Sale& sale : sales) {
            // A final refund's original was proven unchanged but for its status: only that is written.
            if (std::find(statusOnlyOriginals.begin(), statusOnlyOriginals.end(), sale.id) !=
                statusOnlyOriginals.end()) {
                _saveSaleLifecycleInternal(sale);
            } else {
                _saveSaleInternal(sale);
            }
        }
        // Queued inside the same transaction as the sales, so the tasks and the receipts they
        // accompany are committed together.
        for (const SyncTask& task : syncTasks) _enqueueSyncTaskInternal(task);
        for (const HotelOfflineMutation& mutation : options.hotelOfflineMutations) {
            enqueueHotelOfflineMutation(mutation);
        }
    });
}

// Finds the sale that goes with an id listed as new, and throws when the batch names a new id
// without supplying its sale. The reference points at the caller's Sale, not at a copy.
const Sale& SqliteLocalStore::_newSaleFromBatch(const SaleIndex& salesById, const std::string& newSaleId) {
    _requireCanonicalMutationId(newSaleId, "New sale ID");
    const auto found = salesById.find(newSaleId);
    if (found == salesById.end()) {
        throw StateError("New sale identity is missing from its mutation batch: " + newSaleId);
    }
    return *found->second;
}

// Checks the ids within each new receipt and that its lines and payments name that receipt as
// their owner. Sales in the batch that are not listed as new, such as a refund's original, are not
// looked at here.
void SqliteLocalStore::_assertNewSaleGraphsCanonical(const SaleIndex& salesById,
                                                     const std::vector<std::string>& newSaleIds) {
    for (const std::string& newSaleId : newSaleIds) {
        const Sale& sale = _newSaleFromBatch(salesById, newSaleId);
        _requireCanonicalMutationId(sale.id, "Sale ID");
        _requireCanonicalMutationId(sale.sessionId, "Sale session ID");
        // The original's id is checked when present, since a sale that refunds nothing has none;
        // the session id above is handed over in either case.
        if (sale.originalSaleId) _requireCanonicalMutationId(sale.originalSaleId, "Original sale ID");
        // The sets start afresh for each receipt, so a repeated line or payment id is refused
        // within one receipt but not between two.
        std::unordered_set<std::string> lineIds;
        for (const SaleLine& line : sale.lines) {
            _requireCanonicalMutationId(line.id, "Sale line ID", kBatchLineIdMaxLength);
            if (!lineIds.insert(line.id).second) throw StateError("Sale line ID is repeated inside one receipt");
            if (line.saleId != sale.id) throw StateError("Sale line belongs to a different receipt");
        }
        std::unordered_set<std::string> paymentIds;
        for (const Payment& payment : sale.payments) {
            _requireCanonicalMutationId(payment.id, "Payment ID", kBatchLineIdMaxLength);
            if (!paymentIds.insert(payment.id).second) throw StateError("Payment ID is repeated inside one receipt");
            if (payment.saleId != sale.id) throw StateError("Payment belongs to a different receipt");
        }
    }
}

// Checks the money of each new sale and, where part of it is left owing, that the customer may buy
// on credit and has room under the limit.
void SqliteLocalStore::_assertNewSaleFinancialGraphsValid(const SaleIndex& salesById,
                                                          const std::vector<std::string>& newSaleIds) {
    for (const std::string& newSaleId : newSaleIds) {
        const Sale& sale = _newSaleFromBatch(salesById, newSaleId);
        _assertSaleFinancialGraph(sale, true);
        // Refunds, which name an original, and receipts with nothing left to collect need no
        // customer credit, so the checks below are passed over for them.
        if (sale.originalSaleId || _saleMoneyMinorUnits("Sale receivable amount", sale.receivableAmount) <= 0) continue;

        // Two rows are enough to tell a single match from an ambiguous one, and both none and two
        // are refused below. A sale without a tenant matches customers of any tenant in its store;
        // the tenant is bound twice because each question mark is a parameter of its own.
        CachedStatement query = _statement(
            "SELECT * FROM customers WHERE id = ? AND store_id = ? "
            "AND (? IS NULL OR tenant_id = ?) LIMIT 2");
        query.bind(1, sale.customerId.value_or(""));
        query.bind(2, sale.storeId);
        sql::bindOptionalText(query, 3, sale.tenantId);
        sql::bindOptionalText(query, 4, sale.tenantId);
        std::vector<Customer> customers;
        while (query.executeStep()) customers.push_back(_hydrateCustomer(query));
        if (customers.size() != 1) throw StateError("Credit sale must bind one durable customer");
        const Customer& customer = customers.front();
        // Written as a negated comparison so that a limit that is not a number is refused along
        // with zero and negative ones. The terms on the receipt must equal the customer's stored
        // terms, not merely fall within them.
        if (!customer.creditEnabled || !(customer.creditLimitAmount > 0) ||
            customer.creditTermsDays != sale.creditTermsDays) {
            throw StateError("Credit sale does not match the customer credit authority");
        }
        // All three amounts are whole minor units, so the comparison has no rounding error. With a
        // limit of 10000 and 7000 outstanding, a receivable of 3000 just fits and 3001 is refused.
        const std::int64_t outstanding = customerOutstandingMinorForCustomer(customer);
        const std::int64_t receivable = _saleMoneyMinorUnits("New credit sale receivable", sale.receivableAmount);
        const std::int64_t limit = _saleMoneyMinorUnits("Customer credit limit", customer.creditLimitAmount);
        if (limit < outstanding + receivable) throw StateError("Credit sale exceeds the customer credit limit");
    }
}

// Covers all sales of the batch, new or not. Ids are compared after trimming, so two that differ
// in surrounding blanks count as the same.
void SqliteLocalStore::_assertBatchSaleIdsUnique(const std::vector<Sale>& sales) {
    std::unordered_set<std::string> seen;
    for (const Sale& sale : sales) {
        const std::string id = text::trim(sale.id);
        if (id.empty()) throw StateError("Sale ID must not be empty");
        if (!seen.insert(id).second) throw StateError("Sale ID appears more than once in one batch: " + id);
    }
}

// Looks for each new id among the stored sales, so that a receipt already recorded is not taken
// for a new one. One prepared statement serves the whole list and is reset before each binding, as
// SQLite refuses to bind to a statement still in progress.
void SqliteLocalStore::_assertNewSaleIdsAvailable(const std::vector<std::string>& newSaleIds) {
    CachedStatement query = _statement("SELECT 1 FROM sales WHERE id = ? LIMIT 1");
    for (const std::string& newSaleId : newSaleIds) {
        _requireCanonicalMutationId(newSaleId, "New sale ID");
        query.reset();
        query.bind(1, newSaleId);
        if (query.executeStep()) throw StateError("Sale ID is already recorded: " + newSaleId);
    }
}

// Requires the shift of each new sale to be recorded, still open, run by the same operator and of
// a matching scope. Refunds are held to this as well, since they too are new sales.
void SqliteLocalStore::_assertNewSaleSessionsAvailable(const SaleIndex& salesById,
                                                       const std::vector<std::string>& newSaleIds) {
    std::vector<std::string> ids;
    for (const std::string& newSaleId : newSaleIds) {
        _requireCanonicalMutationId(newSaleId, "New sale ID");
        // An id listed twice is checked once, and the order of first appearance decides which
        // error is reported first.
        if (std::find(ids.begin(), ids.end(), newSaleId) == ids.end()) ids.push_back(newSaleId);
    }
    CachedStatement query = _statement(
        "SELECT operator_id, tenant_id, store_id, branch_id, device_id, closed_at "
        "FROM sessions WHERE id = ? LIMIT 1");
    for (const std::string& id : ids) {
        const Sale& sale = _newSaleFromBatch(salesById, id);
        if (text::isBlankOrNull(sale.sessionId)) throw StateError("Sale receipt must identify an active shift");
        const std::string& sessionId = _requireCanonicalMutationId(sale.sessionId, "Sale session ID");
        query.reset();
        query.bind(1, sessionId);
        if (!query.executeStep()) throw StateError("Sale shift is not recorded: " + sessionId);
        // A shift counts as open as long as its closing time is NULL.
        if (!query.getColumn("closed_at").isNull()) throw StateError("Sale shift is already closed: " + sessionId);
        if (query.getColumn("operator_id").getString() != sale.operatorId) {
            throw StateError("Sale shift belongs to a different operator");
        }
        const bool sameBoundary = shiftScopeAdmits(sql::optionalText(query.getColumn("tenant_id")), sale.tenantId) &&
                                  shiftScopeAdmits(sql::optionalText(query.getColumn("store_id")), sale.storeId) &&
                                  shiftScopeAdmits(sql::optionalText(query.getColumn("branch_id")), sale.branchId) &&
                                  shiftScopeAdmits(sql::optionalText(query.getColumn("device_id")), sale.deviceId);
        if (!sameBoundary) throw StateError("Sale shift does not match the receipt shop and terminal boundary");
    }
}

// Replays the sale and refund movements in order against the stored stock, then requires the
// product updates to end at the same numbers. With 10 in stock, movements of 10 to 8 and 8 to 7
// leave 7 expected, and the batch must carry that product with a stock of 7.
void SqliteLocalStore::_assertStockTransitionsAvailable(const std::vector<Product>& products,
                                                        const std::vector<StockMovement>& stockMovements) {
    // Without a sale or refund movement nothing is compared, and repeated products are not looked
    // for either.
    if (std::none_of(stockMovements.begin(), stockMovements.end(), isSaleOrRefundMovement)) return;
    std::map<std::string, const Product*> productsById;
    for (const Product& product : products) {
        if (!productsById.emplace(product.id, &product).second) {
            throw StateError("Product appears more than once in one sale batch: " + product.id);
        }
    }
    // The running stock of each product, starting from the stored number and moved on by each
    // movement. `order` keeps the products in the sequence they were first met, so errors at the
    // end follow the batch and not the map's sorting.
    std::map<std::string, std::int64_t> expected;
    std::vector<std::string> order;
    CachedStatement stored = _statement("SELECT stock_on_hand FROM products WHERE id = ? LIMIT 1");
    for (const StockMovement& movement : stockMovements) {
        if (!isSaleOrRefundMovement(movement)) continue;
        if (!movement.quantityBefore || !movement.quantityAfter) {
            throw StateError("Sale stock movement is missing its before/after quantities");
        }
        // A movement from 10 to 8 must carry a delta of -2.
        if (movement.quantityDelta + *movement.quantityBefore != *movement.quantityAfter) {
            throw StateError("Sale stock movement quantities are inconsistent");
        }
        // The database is asked once per product; later movements of it are compared with the
        // running number, as the stored one does not yet show the earlier ones.
        auto current = expected.find(movement.productId);
        if (current == expected.end()) {
            stored.reset();
            stored.bind(1, movement.productId);
            if (!stored.executeStep()) {
                throw StateError("Cannot apply stock movement. Product not found: " + movement.productId);
            }
            current = expected.emplace(movement.productId, stored.getColumn(0).getInt64()).first;
            order.push_back(movement.productId);
        }
        // A difference means either that the stored stock is no longer what the batch was built
        // on, or that the movements of one product do not follow on from each other.
        if (*movement.quantityBefore != current->second) {
            throw StateError("Product stock changed before the sale mutation could commit");
        }
        current->second = *movement.quantityAfter;
    }
    // A moved product that is missing from the updates is refused too. Updates of products without
    // such a movement are not compared.
    for (const std::string& productId : order) {
        const auto product = productsById.find(productId);
        if (product == productsById.end() || product->second->stockOnHand != expected[productId]) {
            throw StateError("Sale stock movement does not match the product update");
        }
    }
}

}  // namespace pos
