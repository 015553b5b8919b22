#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"
#include "core_domain/value_objects/date_time.h"
#include "providers/ledger/sales_history_worker.h"

namespace SQLite {
class Database;
}

namespace pos {

class ControllerContext;
class SalesHistoryReader;

// The receipts of the current scope as the screens, receipts, refunds and reports read them. Reads only; raises
// only what the repository raises.
class SalesLedger {
public:
    explicit SalesLedger(ControllerContext& context) : _context(context) {}

    // Every sale of this branch and device, then the store-wide ones not already seen; newest first, equal
    // times by descending id.
    std::vector<Sale> sales() const;
    // Completed and refunded receipts only, in the same order: drafts and voided sales never reach history.
    std::vector<Sale> salesHistoryLedger() const;
    // Of the receipts sales() lists, the newest naming each customer id and each shift id, with little more than
    // those ids filled (readFilterReceipts): what a report's filters need, without reading the whole history.
    std::vector<Sale> filterReceipts() const;
    // filterReceipts() as a read on another connection (a page reader's), holding nothing of the ledger.
    std::function<std::vector<Sale>(SQLite::Database&)> filterReceiptsReader() const;
    // The same receipts created from `from` to `to`, both inclusive (a null bound is open): only the period is read,
    // through the store's history index.
    std::vector<Sale> salesHistoryLedger(const std::optional<DateTime>& from, const std::optional<DateTime>& to) const;
    // The store's query behind it: a second wider on each side, as the store compares times to the millisecond,
    // so the reader applies the exact bounds.
    SalesHistoryQuery periodQuery(const std::optional<DateTime>& from, const std::optional<DateTime>& to) const;
    // Every receipt of the shift whatever its status, in the same order: only they are hydrated.
    std::vector<Sale> shiftReceipts(const std::string& sessionId) const;
    // The `count` newest of them, in the same order: only those are read, through the store's history index.
    std::vector<Sale> newestReceipts(int count) const;
    std::optional<Sale> latestSale() const;
    // A blank id reads nothing; a sale of another register of the store is found by the store-wide read.
    std::optional<Sale> saleById(const std::string& saleId) const;
    // Of the sales saleById finds for these ids, only the id and time, all their receipt numbers are made of, in
    // one read; in no particular order.
    std::vector<Sale> receiptHeads(const std::vector<std::string>& saleIds) const;

    // The store's receipts history, read a page at a time (the receipt desk's list); null once disposed.
    SalesHistoryReader* historyReader() const;
    // A count or search of the history on a worker with a read connection of its own (see SalesHistoryWorker);
    // null once disposed.
    std::unique_ptr<SalesHistoryWorker> startHistoryWorker(SalesHistoryQuery query, SalesHistoryWorker::Match match,
                                                           QObject* context,
                                                           SalesHistoryWorker::Reported reported) const;

    // Newer first, then the larger id.
    static bool ledgerOrder(const Sale& a, const Sale& b);

private:
    ControllerContext& _context;
};

}  // namespace pos
