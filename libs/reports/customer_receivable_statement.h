#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/customer.h"
#include "core_domain/value_objects/date_time.h"

// A customer's account: what they bought on credit, what was cancelled or paid, and what is still open by age.
// Amounts are integer minor units (pesewas).
namespace pos {

enum class CustomerStatementEntryType { creditSale, receivableCancellation, payment };

std::string_view name(CustomerStatementEntryType value);

struct CustomerReceivableAgingSnapshot {
    std::int64_t currentMinor = 0;  // due today or later
    std::int64_t overdue1To30Minor = 0;
    std::int64_t overdue31To60Minor = 0;
    std::int64_t overdue61To90Minor = 0;
    std::int64_t overdue90PlusMinor = 0;
    std::int64_t noTermsMinor = 0;       // credit sales without a due date
    std::int64_t oldestOverdueDays = 0;  // 0 when nothing is overdue

    std::int64_t overdueMinor() const;
    std::int64_t totalOutstandingMinor() const;

    bool operator==(const CustomerReceivableAgingSnapshot&) const = default;
};

// One ledger line with the balance after it.
struct CustomerReceivableStatementEntry {
    std::string saleId{};   // the credit sale the line belongs to
    DateTime occurredAt{};  // UTC
    CustomerStatementEntryType type = CustomerStatementEntryType::creditSale;
    std::string description{};
    std::int64_t debitMinor = 0;
    std::int64_t creditMinor = 0;
    std::int64_t balanceMinor = 0;
    std::optional<DateTime> dueDate{};       // credit sale lines only, UTC
    std::optional<std::string> reference{};  // payment lines only

    bool operator==(const CustomerReceivableStatementEntry&) const = default;
};

struct CustomerReceivableStatement {
    Customer customer{};
    DateTime generatedAt{};                                   // UTC
    std::optional<DateTime> evidenceCutoffAt{};               // never set by the builder
    std::vector<CustomerReceivableStatementEntry> entries{};  // oldest first
    CustomerReceivableAgingSnapshot aging{};

    std::int64_t outstandingMinor() const { return aging.totalOutstandingMinor(); }
};

}  // namespace pos
