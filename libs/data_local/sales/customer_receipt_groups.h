#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data_local/store/scope_filter.h"

namespace pos {

class SqliteLocalStore;

// Completed and refunded receipts grouped by the customer they name: by the stored customer id, and on receipts
// whose id has no letter or digit also by the stored customer name. How many, and the sum of their totals with
// their signs.
struct CustomerReceiptGroup {
    std::optional<std::string> customerId;
    std::optional<std::string> customerName;
    std::int64_t receipts = 0;
    double total = 0;
};

// The history's receipts of the scope that name a customer, counted and summed per customer in one grouped read:
// no receipt is read whole.
std::vector<CustomerReceiptGroup> customerReceiptGroups(SqliteLocalStore& store, const ScopeFilter& scope);

}  // namespace pos
