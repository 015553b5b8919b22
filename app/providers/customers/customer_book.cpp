/*
 * Reads the customers this register sees. The repository narrows them by branch, store and tenant,
 * then visibleInOrder drops those of other devices and sorts the rest; findCustomers searches that
 * same list, so its results keep the order. Blank context ids become absent filters on the way.
 */
#include "providers/customers/customer_book.h"

#include <algorithm>

#include "core_domain/text.h"
#include "data_local/ledgers/customer_reads.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"

namespace pos {

namespace {

// Lowers only the field, so the query must arrive lower-cased.
bool contains(const std::string& field, const std::string& query) {
    return text::asciiLower(field).find(query) != std::string::npos;
}

}  // namespace

std::optional<std::string> CustomerBook::scopeId(const std::string& id) {
    if (id.empty()) return std::nullopt;
    return id;
}

ScopeFilter CustomerBook::customerScope() const {
    const SyncContext& scope = _context.syncContext;
    return {.branchId = scopeId(scope.branchId), .storeId = scopeId(scope.storeId), .tenantId = scopeId(scope.tenantId)};
}

std::vector<Customer> CustomerBook::visibleInOrder(std::vector<Customer> stored, const std::string& deviceId) {
    // A customer without a device is shared and stays; when this register has no device id,
    // nothing is dropped.
    std::erase_if(stored, [&](const Customer& customer) {
        return customer.deviceId && !deviceId.empty() && *customer.deviceId != deviceId;
    });
    // Sorts lower-cased names paired with indexes, so each name is lowered once and whole
    // customers are not swapped. For example bob (id c2), Ama (c9), ama (c1) come out as c1, c9,
    // c2.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) keys.emplace_back(text::asciiLower(stored[i].name), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return stored[a.second].id < stored[b.second].id;
    });
    std::vector<Customer> sorted;
    sorted.reserve(stored.size());
    // Moving has to wait until the sort is over, since its tie-break reads ids from stored.
    for (const auto& key : keys) sorted.push_back(std::move(stored[key.second]));
    return sorted;
}

std::vector<Customer> CustomerBook::customers() const {
    const ScopeFilter scope = customerScope();
    return visibleInOrder(_context.repository->listCustomers(scope.branchId, scope.storeId, scope.tenantId),
                          _context.syncContext.deviceId);
}

bool CustomerBook::hasManyCustomers() const {
    return customersExceed(_context.store->connection(), customerScope(), kCustomersReadInline);
}

std::vector<Customer> CustomerBook::findCustomers(const std::string& rawQuery) const {
    const std::string query = text::asciiLower(text::trim(rawQuery));
    std::vector<Customer> found;
    for (Customer& customer : customers()) {
        // Checked before matching, so the scan ends once 20 are found, and those are the first in
        // name order.
        if (found.size() == kSearchLimit) break;
        if (query.empty() || contains(customer.name, query) || contains(customer.phone.value_or(""), query) ||
            contains(customer.email.value_or(""), query)) {
            found.push_back(std::move(customer));
        }
    }
    return found;
}

std::optional<Customer> CustomerBook::customerById(const std::string& id) const {
    const SyncContext& scope = _context.syncContext;
    // Unlike customerScope, this filter also carries the device id, as no visibleInOrder pass
    // follows.
    return _context.repository->getCustomerById(id, {.branchId = scopeId(scope.branchId),
                                                     .deviceId = scopeId(scope.deviceId),
                                                     .storeId = scopeId(scope.storeId),
                                                     .tenantId = scopeId(scope.tenantId)});
}

std::int64_t CustomerBook::customerOutstandingMinor(const Customer& customer) const {
    return _context.repository->customerOutstandingMinorForCustomer(customer);
}

}  // namespace pos
