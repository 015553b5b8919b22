#include "data_local/sales/filter_receipts.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core_domain/text.h"
#include "data_local/store/raw_query.h"
#include "data_local/store/row_cells.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {
namespace {

bool newer(const Sale& a, const Sale& b) {
    const auto at = a.createdAt.microsecondsSinceEpoch();
    const auto bt = b.createdAt.microsecondsSinceEpoch();
    return at != bt ? at > bt : a.id > b.id;
}

// The receipt of a row's id, time and status (columns 0 to 2); none when its time or status cannot be read.
std::optional<Sale> readableReceipt(const sql::RawCells& row) {
    const std::optional<SaleStatus> status = saleStatusTryParse(row.view(2));
    const std::optional<DateTime> createdAt = DateTime::tryParse(row.view(1));
    if (!status || !createdAt) return std::nullopt;
    Sale sale;
    sale.id = row.view(0);
    sale.createdAt = *createdAt;
    sale.status = *status;
    return sale;
}

void keepNewest(std::unordered_map<std::string, Sale>& newest, std::string key, Sale sale) {
    const auto [it, inserted] = newest.try_emplace(std::move(key));
    if (inserted || newer(sale, it->second)) it->second = std::move(sale);
}

}  // namespace

std::vector<Sale> readFilterReceipts(SqliteLocalStore& store, const std::string& tenantId, const std::string& storeId) {
    return readFilterReceipts(store.connection(), tenantId, storeId);
}

std::vector<Sale> readFilterReceipts(SQLite::Database& db, const std::string& tenantId, const std::string& storeId) {
    std::unordered_map<std::string, Sale> byCustomer;
    std::unordered_map<std::string, Sale> byShift;
    {
        // Only receipts naming a customer id, through the index the customer id leads; the scope's terms are
        // written so that index is the one taken rather than the history's, which would walk every receipt.
        RawQuery receipts(db,
                          "SELECT id, created_at, status, customer_id, customer_name FROM sales WHERE customer_id > '' "
                          "AND (?1 IS NULL OR tenant_id = ?1) AND (?2 IS NULL OR store_id = ?2)");
        receipts.bind(1, tenantId);
        receipts.bind(2, storeId);
        const sql::RawCells row(receipts.handle());
        while (receipts.next()) {
            std::string customerId = text::trim(row.view(3));
            if (customerId.empty()) continue;
            std::optional<Sale> sale = readableReceipt(row);
            if (!sale) continue;
            sale->customerId.emplace(row.view(3));
            if (!row.isNull(4)) sale->customerName.emplace(row.view(4));
            keepNewest(byCustomer, std::move(customerId), std::move(*sale));
        }
    }
    // Every receipt names its shift, so the shifts are stepped through one by one down their index, and of each
    // only its newest readable receipt of the scope is read.
    RawQuery nextShift(db, "SELECT session_id FROM sales WHERE session_id > ? ORDER BY session_id LIMIT 1");
    RawQuery newestOfShift(db,
                           "SELECT id, created_at, status FROM sales WHERE session_id = ?1 AND tenant_id = ?2 AND "
                           "store_id = ?3 ORDER BY julianday(created_at) DESC, rtrim(created_at, 'Z') DESC, id DESC");
    std::string after;
    for (;;) {
        nextShift.reset();
        nextShift.bind(1, after);
        if (!nextShift.next()) break;
        after = sql::RawCells(nextShift.handle()).text(0);
        std::string shiftId = text::trim(after);
        if (shiftId.empty()) continue;
        newestOfShift.reset();
        newestOfShift.bind(1, after);
        newestOfShift.bind(2, tenantId);
        newestOfShift.bind(3, storeId);
        const sql::RawCells row(newestOfShift.handle());
        while (newestOfShift.next()) {
            if (std::optional<Sale> sale = readableReceipt(row)) {
                sale->sessionId = after;
                keepNewest(byShift, std::move(shiftId), std::move(*sale));
                break;
            }
        }
    }
    std::vector<Sale> receipts;
    receipts.reserve(byCustomer.size() + byShift.size());
    for (auto& [key, sale] : byCustomer) receipts.push_back(std::move(sale));
    for (auto& [key, sale] : byShift) receipts.push_back(std::move(sale));
    std::sort(receipts.begin(), receipts.end(), newer);
    return receipts;
}

}  // namespace pos
