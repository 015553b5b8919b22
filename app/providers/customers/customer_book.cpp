#include "providers/customers/customer_book.h"

#include <algorithm>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"

namespace pos {

namespace {

bool contains(const std::string& field, const std::string& query) {
    return text::asciiLower(field).find(query) != std::string::npos;
}

}  // namespace

std::optional<std::string> CustomerBook::scopeId(const std::string& id) {
    if (id.empty()) return std::nullopt;
    return id;
}

std::vector<Customer> CustomerBook::customers() const {
    const SyncContext& scope = _context.syncContext;
    std::vector<Customer> visible =
        _context.repository->listCustomers(scopeId(scope.branchId), scopeId(scope.storeId), scopeId(scope.tenantId));
    std::erase_if(visible, [&](const Customer& customer) {
        return customer.deviceId && !scope.deviceId.empty() && *customer.deviceId != scope.deviceId;
    });
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(visible.size());
    for (std::size_t i = 0; i < visible.size(); ++i) keys.emplace_back(text::asciiLower(visible[i].name), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return visible[a.second].id < visible[b.second].id;
    });
    std::vector<Customer> sorted;
    sorted.reserve(visible.size());
    for (const auto& key : keys) sorted.push_back(std::move(visible[key.second]));
    return sorted;
}

std::vector<Customer> CustomerBook::findCustomers(const std::string& rawQuery) const {
    const std::string query = text::asciiLower(text::trim(rawQuery));
    std::vector<Customer> found;
    for (Customer& customer : customers()) {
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
    return _context.repository->getCustomerById(id, {.branchId = scopeId(scope.branchId),
                                                     .deviceId = scopeId(scope.deviceId),
                                                     .storeId = scopeId(scope.storeId),
                                                     .tenantId = scopeId(scope.tenantId)});
}

std::int64_t CustomerBook::customerOutstandingMinor(const Customer& customer) const {
    return _context.repository->customerOutstandingMinorForCustomer(customer);
}

}  // namespace pos
