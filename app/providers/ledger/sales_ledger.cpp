/*
 * Reads receipts for the current tenant and store and returns them newest first. Whole-ledger
 * reads go through the repository and merge the device's own sales with the store-wide ones;
 * period, shift and newest reads query the SQLite store directly and fetch only what they need.
 * The list methods share ledgerOrder, so their results can be compared position by position, while
 * filterReceipts and receiptHeads pass on what their readers return.
 */
#include "providers/ledger/sales_ledger.h"

#include <algorithm>
#include <unordered_set>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/sales/filter_receipts.h"
#include "data_local/sales/receipt_heads.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"

namespace pos {

SalesHistoryReader* SalesLedger::historyReader() const {
    // The pointer is borrowed: the context's store keeps ownership, so callers must not delete it
    // or hold it beyond the context.
    return _context.isDisposed() ? nullptr : _context.store.get();
}

std::unique_ptr<SalesHistoryWorker> SalesLedger::startHistoryWorker(SalesHistoryQuery query,
                                                                    SalesHistoryWorker::Match match, QObject* context,
                                                                    SalesHistoryWorker::Reported reported) const {
    if (_context.isDisposed()) return nullptr;
    return std::make_unique<SalesHistoryWorker>(_context.store->databasePath(), std::move(query), std::move(match),
                                                context, std::move(reported));
}

// At equal times "sale_b" comes before "sale_a". A sale compared with itself gives false, as
// std::sort requires of its comparison.
bool SalesLedger::ledgerOrder(const Sale& a, const Sale& b) {
    if (a.createdAt.microsecondsSinceEpoch() != b.createdAt.microsecondsSinceEpoch()) {
        return a.createdAt.microsecondsSinceEpoch() > b.createdAt.microsecondsSinceEpoch();
    }
    return a.id > b.id;
}

std::vector<Sale> SalesLedger::sales() const {
    const SyncContext& scope = _context.syncContext;
    std::vector<Sale> merged =
        _context.repository->listSales(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId);
    std::unordered_set<std::string> seen;
    for (const Sale& sale : merged) seen.insert(sale.id);
    for (Sale& sale : _context.repository->listSales(scope.storeId, scope.tenantId)) {
        // insert reports true only for an id not seen before, so a sale found by both reads
        // appears once, in the copy from the narrower read.
        if (seen.insert(sale.id).second) merged.push_back(std::move(sale));
    }
    // The merged list is two lists end to end, so it has to be sorted as a whole.
    std::sort(merged.begin(), merged.end(), ledgerOrder);
    return merged;
}

std::vector<Sale> SalesLedger::filterReceipts() const {
    return readFilterReceipts(*_context.store, _context.syncContext.tenantId, _context.syncContext.storeId);
}

std::function<std::vector<Sale>(SQLite::Database&)> SalesLedger::filterReceiptsReader() const {
    // The ids are captured by value and not through this, so the function can run on another
    // thread or after the ledger is gone.
    return [tenantId = _context.syncContext.tenantId, storeId = _context.syncContext.storeId](SQLite::Database& db) {
        return readFilterReceipts(db, tenantId, storeId);
    };
}

std::vector<Sale> SalesLedger::salesHistoryLedger() const {
    std::vector<Sale> all = sales();
    std::erase_if(all, [](const Sale& sale) {
        return sale.status != SaleStatus::completed && sale.status != SaleStatus::refunded;
    });
    return all;
}

std::vector<Sale> SalesLedger::salesHistoryLedger(const std::optional<DateTime>& from,
                                                  const std::optional<DateTime>& to) const {
    std::vector<Sale> history = _context.store->getSalesHistory(periodQuery(from, to));
    // Cuts the widened query back to the exact bounds. For a period from 12:00:00 to 12:00:00 the
    // store is asked for 11:59:59 to 12:00:01, and only receipts at exactly 12:00:00 stay.
    std::erase_if(history,
                  [&](const Sale& sale) { return (from && sale.createdAt < *from) || (to && sale.createdAt > *to); });
    // Two receipts within one millisecond may arrive in an order other than ledgerOrder's, since
    // the store compares no finer. The sort is skipped when the list is already in order.
    if (!std::is_sorted(history.begin(), history.end(), ledgerOrder)) {
        std::stable_sort(history.begin(), history.end(), ledgerOrder);
    }
    return history;
}

SalesHistoryQuery SalesLedger::periodQuery(const std::optional<DateTime>& from,
                                           const std::optional<DateTime>& to) const {
    const SyncContext& scope = _context.syncContext;
    SalesHistoryQuery query{.scope = {.storeId = scope.storeId, .tenantId = scope.tenantId}};
    if (from) query.createdFrom = from->addSeconds(-1);
    if (to) query.createdBefore = to->addSeconds(1);
    return query;
}

std::vector<Sale> SalesLedger::shiftReceipts(const std::string& sessionId) const {
    const SyncContext& scope = _context.syncContext;
    // The four statuses are named here because a query that names none, like periodQuery's,
    // returns neither drafts nor voided receipts.
    std::vector<Sale> receipts = _context.store->getSalesHistory(
        {.scope = {.storeId = scope.storeId, .tenantId = scope.tenantId},
         .statuses = {SaleStatus::draft, SaleStatus::completed, SaleStatus::voided, SaleStatus::refunded},
         .sessionId = sessionId});
    if (!std::is_sorted(receipts.begin(), receipts.end(), ledgerOrder)) {
        std::stable_sort(receipts.begin(), receipts.end(), ledgerOrder);
    }
    return receipts;
}

std::vector<Sale> SalesLedger::newestReceipts(int count) const {
    // Zero or a negative count returns before the store is asked.
    if (count < 1) return {};
    const SyncContext& scope = _context.syncContext;
    std::vector<Sale> newest =
        _context.store->getSalesHistoryPage({.scope = {.storeId = scope.storeId, .tenantId = scope.tenantId}},
                                            std::nullopt, count)
            .sales;
    // Only the receipts of this page are reordered; which ones belong to it was decided by the
    // store.
    if (!std::is_sorted(newest.begin(), newest.end(), ledgerOrder)) {
        std::stable_sort(newest.begin(), newest.end(), ledgerOrder);
    }
    return newest;
}

std::optional<Sale> SalesLedger::latestSale() const {
    std::vector<Sale> newest = newestReceipts(1);
    if (newest.empty()) return std::nullopt;
    return std::move(newest.front());
}

std::optional<Sale> SalesLedger::saleById(const std::string& saleId) const {
    const std::string id = text::trim(saleId);
    if (id.empty()) return std::nullopt;
    const SyncContext& scope = _context.syncContext;
    // The register's own branch and device are tried first; the store-wide read runs only if they
    // have no such sale.
    if (auto sale =
            _context.repository->getSaleById(id, scope.storeId, scope.tenantId, scope.branchId, scope.deviceId)) {
        return sale;
    }
    return _context.repository->getSaleById(id, scope.storeId, scope.tenantId);
}

std::vector<Sale> SalesLedger::receiptHeads(const std::vector<std::string>& saleIds) const {
    std::vector<std::string> ids;
    ids.reserve(saleIds.size());
    for (const std::string& saleId : saleIds) {
        // Blank ids are dropped here, as in saleById. Repeated ids are passed on as they came.
        if (std::string id = text::trim(saleId); !id.empty()) ids.push_back(std::move(id));
    }
    // Sale ids are unique, so the store-wide scope finds what saleById finds in either of its scopes.
    const SyncContext& scope = _context.syncContext;
    return readReceiptHeads(*_context.store, ids, scope.tenantId, scope.storeId);
}

}  // namespace pos
