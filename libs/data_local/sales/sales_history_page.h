#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_domain/entities/sale.h"
#include "core_domain/enums/payment_method.h"
#include "core_domain/enums/sale_status.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/store/scope_filter.h"

namespace pos {

// The part of a receipts-history filter the store can answer from its columns and indexes; what needs the whole
// receipt (search words) is the caller's to test on the rows it gets back.
struct SalesHistoryQuery {
    ScopeFilter scope{};
    // At least one; the history lists completed and refunded receipts.
    std::vector<SaleStatus> statuses{SaleStatus::completed, SaleStatus::refunded};
    // Created at or after `createdFrom` and before `createdBefore`.
    std::optional<DateTime> createdFrom{};
    std::optional<DateTime> createdBefore{};
    // true: only synced receipts; false: only receipts without a sync time.
    std::optional<bool> synced{};
    // Only these ids (a failed-sync set); an empty list matches nothing.
    std::optional<std::vector<std::string>> saleIds{};
    // Only the receipts of this shift (the stored id exactly), read through the shift index.
    std::optional<std::string> sessionId{};
    // Only the receipts naming this customer id (stored exactly), read through the customer index.
    std::optional<std::string> customerId{};
    // Receipts with at least one payment of one of these methods; empty imposes nothing.
    std::vector<PaymentMethod> paymentMethods{};
    // false: getSalesHistory leaves the receipts' lines unread (for a reader that has the store sum them).
    bool withLines = true;
};

// A receipt that names a customer without the customer's id: its id and the name as stored.
struct UnlinkedCustomerReceipt {
    std::string saleId;
    std::string customerName;
};

// Where a page ended: the list-order key of the last row read (newest first, equal times by id descending).
struct SalesHistoryCursor {
    std::string createdAt;  // as stored
    std::string id;
};

// One step of a count made in steps: how many receipts the step passed, and where the next step starts (nullopt
// when the count is complete).
struct SalesHistoryCountStep {
    std::int64_t counted = 0;
    std::optional<SalesHistoryCursor> next;
};

struct SalesHistoryPage {
    std::vector<Sale> sales;
    // Where the next page starts; nullopt when this page ends the list.
    std::optional<SalesHistoryCursor> next;
};

// The receipts history as a screen reads it, a page or a counted stretch at a time; the store answers it.
class SalesHistoryReader {
public:
    virtual ~SalesHistoryReader() = default;
    virtual SalesHistoryPage getSalesHistoryPage(const SalesHistoryQuery& query,
                                                 const std::optional<SalesHistoryCursor>& after, int limit) = 0;
    virtual SalesHistoryCountStep countSalesHistoryStep(const SalesHistoryQuery& query,
                                                        const std::optional<SalesHistoryCursor>& after,
                                                        int limit) = 0;
    virtual std::unordered_map<std::string, std::int64_t> refundedMinorForSales(
        const std::vector<std::string>& saleIds, const ScopeFilter& scope) = 0;
};

}  // namespace pos
