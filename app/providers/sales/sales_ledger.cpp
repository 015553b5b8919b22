/*
 * Reads receipts twice through the repository, once for the full store, tenant, branch and device
 * scope and once for store and tenant alone, and joins the two. sales() builds and sorts the
 * merged list, salesHistoryLedger() filters it, and latestSale() takes the front of that.
 * saleById() applies the same own-copy-first rule to a single id.
 */
#include "providers/sales/sales_ledger.h"

#include <algorithm>
#include <unordered_set>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"

namespace pos {

bool SalesLedger::ledgerBefore(const Sale& a, const Sale& b) {
    // Equal times fall back to the id, so two receipts of the same instant keep a fixed order
    // between reads.
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.id > b.id;
}

std::vector<Sale> SalesLedger::sales() const {
    const SyncContext& scope = _context.syncContext;
    PosRepository& repository = *_context.repository;
    std::vector<Sale> merged =
        repository.listSales(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId);
    std::unordered_set<std::string> seen;
    for (const Sale& sale : merged) seen.insert(sale.id);
    for (Sale& sale : repository.listSales(scope.storeId, scope.tenantId)) {
        // The insert reads the id before the sale is moved from, and reports false for an id the
        // first list already supplied.
        if (seen.insert(sale.id).second) merged.push_back(std::move(sale));
    }
    std::sort(merged.begin(), merged.end(), ledgerBefore);
    return merged;
}

std::vector<Sale> SalesLedger::salesHistoryLedger() const {
    std::vector<Sale> history = sales();
    // Erasing keeps the remaining order, so latestSale() can take the front as the newest.
    std::erase_if(history, [](const Sale& sale) {
        return sale.status != SaleStatus::completed && sale.status != SaleStatus::refunded;
    });
    return history;
}

std::optional<Sale> SalesLedger::latestSale() const {
    std::vector<Sale> history = salesHistoryLedger();
    if (history.empty()) return std::nullopt;
    return std::move(history.front());
}

std::optional<Sale> SalesLedger::saleById(const std::string& saleId) const {
    const std::string id = text::trim(saleId);
    if (id.empty()) return std::nullopt;
    const SyncContext& scope = _context.syncContext;
    PosRepository& repository = *_context.repository;
    if (auto own = repository.getSaleById(id, scope.storeId, scope.tenantId, scope.branchId, scope.deviceId)) {
        return own;
    }
    return repository.getSaleById(id, scope.storeId, scope.tenantId);
}

}  // namespace pos
