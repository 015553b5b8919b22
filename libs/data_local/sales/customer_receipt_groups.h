#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data_local/store/scope_filter.h"

namespace SQLite {
class Database;
}

namespace pos {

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
// no receipt is read whole. On the store's connection, or a read-only one of a read running beside the screen.
std::vector<CustomerReceiptGroup> customerReceiptGroups(SQLite::Database& db, const ScopeFilter& scope);
// Whether more than `count` receipts of the history's scope name a customer; reads at most count + 1 of them.
bool customerReceiptsExceed(SQLite::Database& db, const ScopeFilter& scope, std::int64_t count);

}  // namespace pos
