#pragma once

#include <cstdint>
#include <vector>

#include "core_domain/entities/customer.h"
#include "data_local/store/scope_filter.h"

namespace SQLite {
class Database;
class Statement;
}

namespace pos {

// The customer reads, on the given connection: the store's own, or a read-only one of a read running beside the
// screen. Exact scope filters; a null filter imposes nothing.
// By name without letter case.
std::vector<Customer> readCustomers(SQLite::Database& db, const ScopeFilter& scope);
// Whether readCustomers lists more than `count`, read no further than one more: a count of every customer, on a
// till's first look at a large shop, read the whole table from disk.
bool customersExceed(SQLite::Database& db, const ScopeFilter& scope, std::int64_t count);
// A customer of a `SELECT * FROM customers` row.
Customer hydrateCustomer(SQLite::Statement& row);

}  // namespace pos
