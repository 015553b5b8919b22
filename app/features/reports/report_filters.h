#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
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
    // Label, detail and value in lower case, for the picker's search.
    std::string searchableText() const;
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

std::optional<std::string> activeCustomer(const std::optional<std::string>& stored, std::span<const Customer> customers,
                                          std::span<const Sale> sales);
std::optional<std::string> activeShift(const std::optional<std::string>& stored, std::span<const SessionRecord> sessions,
                                       std::span<const Sale> sales);

// "All sales", "1 filter", "3 filters".
std::string summary(int activeCount);
// The label of the option holding `value`, else `fallback`.
std::string optionLabel(std::span<const ReportFilterOption> options, const std::string& value,
                        const std::string& fallback);

// Blank query: the first 80 options; else those whose searchable text holds it, at most 200; order kept.
std::vector<ReportFilterOption> matches(std::span<const ReportFilterOption> options, const std::string& query);

}  // namespace report_filters
}  // namespace pos
