/*
 * Decides which receipts belong to which customer and derives purchase histories, net spend,
 * remaining credit and payment lists from that. Full histories carry whole sales, while the
 * summary path folds receipt groups into a count and a spend per customer. Both follow one rule: a
 * receipt's own id decides, and a receipt without an id goes by name if a single visible customer
 * bears it. The two start methods run the summary path in a SnapshotWorker; their jobs capture
 * scope and readers by value beforehand and pass the result to a build callback.
 */
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/ledgers/customer_reads.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/sales/customer_receipt_groups.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/snapshot_worker.h"
#include "providers/customers/customer_book.h"
#include "providers/ledger/sales_ledger.h"

namespace pos {

namespace {

// Trimmed and lower-cased, so " Ama " and "AMA" give the same key. Letters outside ASCII keep
// their case, so names differing only in an accented capital stay apart. A blank name gives an
// empty key, which callers treat as no name.
std::string nameKey(const std::string& name) { return text::asciiLower(text::trim(name)); }

// What rounds below half a pesewa is no spend.
double netSpendOfTotal(double total) { return std::abs(total) < 0.005 ? 0 : total; }

// A list already in ledger order is left alone after one pass. Otherwise the stable sort keeps
// sales that compare equal in the order they arrived.
void sortNewestFirst(std::vector<Sale>& sales) {
    if (!std::is_sorted(sales.begin(), sales.end(), SalesLedger::ledgerOrder)) {
        std::stable_sort(sales.begin(), sales.end(), SalesLedger::ledgerOrder);
    }
}

}  // namespace

std::int64_t CustomerBook::customerOutstandingMinorForSale(const Sale& sale) const {
    return _context.repository->customerOutstandingMinorForSale(sale);
}

std::int64_t CustomerBook::customerCreditRemainingMinor(const Customer& customer) const {
    // With credit off nothing remains to lend, whatever limit is stored.
    if (!customer.creditEnabled) return 0;
    // Worked in minor units: a limit of 50.00 is 5000, and with 6200 outstanding the difference is
    // -1200, which the clamp below turns into 0.
    const std::int64_t left = money::roundedMinorUnits(customer.creditLimitAmount) - customerOutstandingMinor(customer);
    return std::max<std::int64_t>(left, 0);
}

// Adds the signed totals and cleans up the sum, not the single sales. A floating-point remainder
// such as 0.000001 becomes 0, while a sum of -3.00 stays negative.
double CustomerBook::customerNetSpend(const std::vector<Sale>& sales) {
    double total = 0;
    for (const Sale& sale : sales) total += sale.totalAmount;
    return netSpendOfTotal(total);
}

// The pointers are needed just for this call; the returned index holds copied ids and may outlive
// the customers.
std::map<std::string, std::vector<std::string>> CustomerBook::nameIndex(const std::vector<Customer>& customers) {
    std::vector<const Customer*> each;
    each.reserve(customers.size());
    for (const Customer& customer : customers) each.push_back(&customer);
    return nameIndex(each);
}

// Lists the ids under each name key in input order. Callers accept a name when its list holds
// exactly one id, so "Ama" and "ama " together make two entries under one key and neither gets
// receipts by name. Blank names are left out, so a receipt without a name finds nothing.
std::map<std::string, std::vector<std::string>> CustomerBook::nameIndex(const std::vector<const Customer*>& customers) {
    std::map<std::string, std::vector<std::string>> index;
    for (const Customer* customer : customers) {
        std::string key = nameKey(customer->name);
        if (!key.empty()) index[std::move(key)].push_back(customer->id);
    }
    return index;
}

std::map<std::string, std::vector<Sale>> CustomerBook::customerPurchaseHistoryById() const {
    const std::vector<Customer> visible = customers();
    std::map<std::string, std::vector<Sale>> history;
    // Creates an empty list per visible customer. Customers without receipts thus appear in the
    // result, and the lookup by id below doubles as the visibility test.
    for (const Customer& customer : visible) history[customer.id];
    const auto byName = nameIndex(visible);
    for (Sale& sale : SalesLedger(_context).salesHistoryLedger()) {
        const std::string customerId = text::trim(sale.customerId.value_or(""));
        if (!customerId.empty()) {
            // A receipt naming an id is that customer's or nobody's: no name fallback.
            if (const auto found = history.find(customerId); found != history.end()) {
                found->second.push_back(std::move(sale));
            }
            continue;
        }
        // A missing name becomes an empty key, which the index does not hold, so such a receipt is
        // dropped.
        const auto named = byName.find(nameKey(sale.customerName.value_or("")));
        if (named != byName.end() && named->second.size() == 1)
            history[named->second.front()].push_back(std::move(sale));
    }
    // Each list took its sales in the order the ledger gave them, so real sorting happens only
    // where that was not ledger order.
    for (auto& [id, sales] : history) sortNewestFirst(sales);
    return history;
}

// The filter gets the store and tenant of the sync context. Branch and device are not put into it.
ScopeFilter CustomerBook::receiptScope() const {
    const SyncContext& scope = _context.syncContext;
    return {.storeId = scope.storeId, .tenantId = scope.tenantId};
}

// Reads on the store's own connection, within the call. Customers without a counted receipt get no
// entry, so callers must handle a missing id.
std::map<std::string, CustomerReceiptSummary> CustomerBook::customerReceiptSummaries(
    const std::vector<Customer>& visible) const {
    std::vector<const Customer*> each;
    each.reserve(visible.size());
    for (const Customer& customer : visible) each.push_back(&customer);
    return receiptSummariesOf(each, customerReceiptGroups(_context.store->connection(), receiptScope()));
}

// Uses the same limit as startCustomerDirectory, which leaves the summaries out once the receipts
// exceed it.
bool CustomerBook::hasManyCustomerReceipts() const {
    return customerReceiptsExceed(_context.store->connection(), receiptScope(), kReceiptsReadInline);
}

// The job carries pointers, not copies, so the customers in visible must stay alive and unchanged
// until the worker has finished with them. Returns null once the context is disposed, which
// callers must check.
std::unique_ptr<SnapshotWorker> CustomerBook::startCustomerReceiptSummaries(std::vector<const Customer*> visible,
                                                                            QObject* context,
                                                                            ReceiptSummariesBuild build,
                                                                            std::function<void()> failed) const {
    if (_context.isDisposed()) return nullptr;
    // The scope is taken here, before the worker starts, so the job does not reach into the
    // controller context.
    auto job = [visible = std::move(visible), scope = receiptScope(),
                build = std::move(build)](SnapshotConnection& connection) -> std::function<void()> {
        std::optional<std::vector<CustomerReceiptGroup>> groups =
            connection.run([&](SQLite::Database& db) { return customerReceiptGroups(db, scope); });
        // With no result, or after a cancel, the job returns an empty function and build is not
        // called.
        if (!groups || connection.cancelled()) return {};
        return build(receiptSummariesOf(visible, *groups));
    };
    return std::make_unique<SnapshotWorker>(_context.store->databasePath(), context, std::move(job),
                                            std::move(failed));
}

// The returned reader holds its own copies of scope and device id and uses nothing of this object,
// so it can run later against another connection.
std::function<std::vector<Customer>(SQLite::Database&)> CustomerBook::customersReader() const {
    return [scope = customerScope(), deviceId = _context.syncContext.deviceId](SQLite::Database& db) {
        return visibleInOrder(readCustomers(db, scope), deviceId);
    };
}

// Unlike startCustomerReceiptSummaries, the job reads the customers itself, so the caller keeps no
// customers alive for it. Returns null once the context is disposed.
std::unique_ptr<SnapshotWorker> CustomerBook::startCustomerDirectory(QObject* context, DirectoryBuild build,
                                                                     std::function<void()> failed) const {
    if (_context.isDisposed()) return nullptr;
    auto job = [customers = customersReader(), receipts = receiptScope(),
                build = std::move(build)](SnapshotConnection& connection) -> std::function<void()> {
        std::optional<CustomerDirectorySnapshot> read = connection.run([&](SQLite::Database& db) {
            // One read transaction: the customers and their figures are of the same moment.
            SQLite::Transaction moment(db, SQLite::TransactionBehavior::DEFERRED);
            CustomerDirectorySnapshot snapshot{.customers = customers(db)};
            // Above the limit the summaries stay as constructed and the customers are delivered
            // without figures. The count is taken inside the transaction, so it agrees with the
            // groups read next.
            if (!customerReceiptsExceed(db, receipts, kReceiptsReadInline)) {
                // These pointers lead into the snapshot and are used just inside this block. The
                // summaries are keyed by id, so they hold no pointer when the snapshot is handed
                // on.
                std::vector<const Customer*> visible;
                visible.reserve(snapshot.customers.size());
                for (const Customer& customer : snapshot.customers) visible.push_back(&customer);
                snapshot.summaries = receiptSummariesOf(visible, customerReceiptGroups(db, receipts));
            }
            // The transaction is not committed; its destructor rolls it back, which loses nothing
            // because the work here only reads.
            return snapshot;
        });
        if (!read || connection.cancelled()) return {};
        return build(std::move(*read));
    };
    return std::make_unique<SnapshotWorker>(_context.store->databasePath(), context, std::move(job),
                                            std::move(failed));
}

// Folds the groups into one summary per customer id. It works purely on its arguments, which lets
// the worker jobs call it without the book.
std::map<std::string, CustomerReceiptSummary> CustomerBook::receiptSummariesOf(
    const std::vector<const Customer*>& visible, const std::vector<CustomerReceiptGroup>& groups) {
    // Raw sums are kept apart so that the cut-off applies to the whole: two groups of 0.004 make
    // 0.008, which counts, while cutting each group first would give 0.
    std::map<std::string, double> totals;
    std::map<std::string, CustomerReceiptSummary> summaries;
    std::unordered_set<std::string> visibleIds;
    for (const Customer* customer : visible) visibleIds.insert(customer->id);
    const auto byName = nameIndex(visible);
    const auto add = [&](const std::string& id, const CustomerReceiptGroup& group) {
        // Several groups can reach the same customer, for example 3 receipts by id and 2 by name,
        // which add up to 5.
        summaries[id].receipts += static_cast<int>(group.receipts);
        totals[id] += group.total;
    };
    for (const CustomerReceiptGroup& group : groups) {
        // The rules of customerPurchaseHistoryById: an id names its customer or nobody; a receipt without one
        // counts for the only visible customer bearing its name.
        const std::string customerId = text::trim(group.customerId.value_or(""));
        if (!customerId.empty()) {
            if (visibleIds.contains(customerId)) add(customerId, group);
            continue;
        }
        const auto named = byName.find(nameKey(group.customerName.value_or("")));
        if (named != byName.end() && named->second.size() == 1) add(named->second.front(), group);
    }
    // add writes both maps for the same id, so a total exists for each summary.
    for (auto& [id, summary] : summaries) summary.netSpend = netSpendOfTotal(totals[id]);
    return summaries;
}

// Reaches the same attribution as customerPurchaseHistoryById for one customer, with narrower
// queries. The customer is read again by id, so the stored name is used rather than the one passed
// in; an unknown id gives an empty history.
std::vector<Sale> CustomerBook::purchaseHistoryForCustomer(const Customer& requested) const {
    const std::optional<Customer> customer = customerById(requested.id);
    if (!customer) return {};
    const SyncContext& scope = _context.syncContext;
    const ScopeFilter shop{.storeId = scopeId(scope.storeId), .tenantId = scopeId(scope.tenantId)};
    SqliteLocalStore& store = *_context.store;
    // The customer's own receipts through the customer index, not the whole ledger.
    std::vector<Sale> sales = store.getSalesHistory({.scope = shop, .customerId = customer->id});

    // Receipts without an id count by name when no other visible customer bears it.
    const std::string key = nameKey(customer->name);
    if (!key.empty()) {
        const auto byName = nameIndex(customers());
        const auto named = byName.find(key);
        // Being the sole bearer is not enough: the one id found must also be this customer's,
        // since the index covers visible customers and the name found there could be another's.
        if (named != byName.end() && named->second.size() == 1 && named->second.front() == customer->id) {
            std::vector<std::string> ids;
            for (const UnlinkedCustomerReceipt& receipt : store.unlinkedCustomerReceipts(shop)) {
                // Names are compared here with nameKey rather than in the query, so the match
                // follows the same trimming and case rule as the index.
                if (nameKey(receipt.customerName) == key) ids.push_back(receipt.saleId);
            }
            if (!ids.empty()) {
                std::vector<Sale> unlinked = store.getSalesHistory({.scope = shop, .saleIds = std::move(ids)});
                // The index takes ids without a letter or digit; only those that trim to nothing are unlinked.
                std::erase_if(unlinked,
                              [](const Sale& sale) { return !text::trim(sale.customerId.value_or("")).empty(); });
                sales.insert(sales.end(), std::make_move_iterator(unlinked.begin()),
                             std::make_move_iterator(unlinked.end()));
            }
        }
    }
    // The linked and the name-matched sales were appended as two runs; sorting merges them into
    // one order.
    sortNewestFirst(sales);
    return sales;
}

// Payments come oldest first, the reverse of the purchase history. Equal microseconds fall back to
// the id, so the order does not vary between calls.
std::vector<CustomerPayment> CustomerBook::customerPaymentsForCustomer(const Customer& customer) const {
    const SyncContext& scope = _context.syncContext;
    std::vector<CustomerPayment> payments = _context.repository->listCustomerPayments(
        scopeId(scope.branchId), scopeId(scope.storeId), scopeId(scope.tenantId), customer.id);
    std::sort(payments.begin(), payments.end(), [](const CustomerPayment& a, const CustomerPayment& b) {
        const auto at = a.occurredAt.microsecondsSinceEpoch();
        const auto bt = b.occurredAt.microsecondsSinceEpoch();
        return at != bt ? at < bt : a.id < b.id;
    });
    return payments;
}

}  // namespace pos
