#pragma once

#include <optional>
#include <string>

namespace SQLite {
class Statement;
}

namespace pos {

// Optional scope filters of the store's lists and lookups: a null filter imposes nothing, a given one matches
// only an equal value (each reader says where it also admits rows whose column is NULL).
struct ScopeFilter {
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
};

// Binds tenant, tenant, store, store, branch, branch, device, device from `firstIndex`, for conditions written
// "(? IS NULL OR tenant_id = ?) AND ..." in that order.
void bindScopeFilterPairs(SQLite::Statement& statement, const ScopeFilter& scope, int firstIndex = 1);

}  // namespace pos
