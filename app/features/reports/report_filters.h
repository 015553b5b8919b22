#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core_domain/entities/customer.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/enums/payment_method.h"

namespace pos {

struct ReportFilterOption {
    std::string value;  // trimmed customer or shift id
    std::string label;
    std::string detail;
    bool operator==(const ReportFilterOption&) const = default;
};

// What the filter panel lists, and the ids a chosen customer or shift is checked against, of one read.
struct ReportFilterLists {
    std::vector<ReportFilterOption> customers;
    std::vector<ReportFilterOption> shifts;
    // Each option's searchable text, in option order: made with the lists, so a keystroke in the picker only looks.
    std::vector<std::string> customerKeys;
    std::vector<std::string> shiftKeys;
    std::unordered_set<std::string> customerIds;  // trimmed, of the customer book and the receipts
    std::unordered_set<std::string> shiftIds;     // trimmed, of the shift records and the receipts
    bool operator==(const ReportFilterLists&) const = default;
};

// The filters as the operator chose them; a stored customer or shift that matches nothing counts as none.
struct ReportFilterChoice {
    std::optional<PaymentMethod> payment;
    std::optional<std::string> customer;
    std::optional<std::string> shift;
};

namespace report_filters {

// An id over 14 characters shows as "…" and its last 14.
std::string shortIdentity(const std::string& id);

// Customers of the store, then customers known only from receipts (the newest receipt names them); by label, value.
std::vector<ReportFilterOption> customerOptions(std::span<const Customer> customers, std::span<const Sale> sales);
// Shifts newest first, then shifts known only from receipts, in the order of their newest receipt.
std::vector<ReportFilterOption> shiftOptions(std::span<const SessionRecord> sessions, std::span<const Sale> sales,
                                             const std::function<std::string(const std::string&)>& staffName);

// The options and ids of the customers, the shifts and the receipts naming them (filterReceipts or the whole ledger).
ReportFilterLists lists(std::span<const Customer> customers, std::span<const SessionRecord> sessions,
                        std::span<const Sale> sales, const std::function<std::string(const std::string&)>& staffName);

// The trimmed stored id when `known` holds it; none for a blank id or one nothing names.
std::optional<std::string> active(const std::optional<std::string>& stored,
                                  const std::unordered_set<std::string>& known);
std::optional<std::string> activeCustomer(const std::optional<std::string>& stored, std::span<const Customer> customers,
                                          std::span<const Sale> sales);
std::optional<std::string> activeShift(const std::optional<std::string>& stored, std::span<const SessionRecord> sessions,
                                       std::span<const Sale> sales);

// "All sales", "1 filter", "3 filters".
std::string summary(int activeCount);
// The label of the option holding `value`, else `fallback`.
std::string optionLabel(std::span<const ReportFilterOption> options, const std::string& value,
                        const std::string& fallback);

// Each option's searchable text, in order.
std::vector<std::string> searchKeys(std::span<const ReportFilterOption> options);

// Blank query: the first 80 options; else those whose searchable text (`keys`, one an option) holds it, at most
// 200; order kept.
std::vector<ReportFilterOption> matches(std::span<const ReportFilterOption> options, std::span<const std::string> keys,
                                        const std::string& query);

}  // namespace report_filters
}  // namespace pos
