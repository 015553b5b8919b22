#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace SQLite {
class Statement;
}

namespace pos {

// The four optional scope ids that every list and lookup of the store takes as filters; a null filter imposes
// nothing. Members in the order of the named arguments, so callers can write {.storeId = ..., .tenantId = ...}.
struct ScopeFilter {
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> tenantId{};
};

// Binds tenant, tenant, store, store, branch, branch, device, device from `firstIndex`, for conditions written
// "(? IS NULL OR tenant_id = ?) AND ..." in that order.
void bindScopeFilterPairs(SQLite::Statement& statement, const ScopeFilter& scope, int firstIndex = 1);

namespace sql {

// Which scope columns also admit NULL when their filter is given (rows shared by every branch or device).
struct ScopeNullAdmission {
    bool branch = false;
    bool device = false;
};

// "(?N IS NULL OR <prefix>tenant_id = ?N) AND ..." over tenant, store, branch and device with the numbered
// parameters first..first+3; the prefix is a table alias of the code's own query ("p.").
std::string scopeFilterClause(int first, ScopeNullAdmission admitNull = {}, std::string_view prefix = "");
// Binds the filter's tenant, store, branch and device ids to parameters first..first+3.
void bindScopeFilter(SQLite::Statement& statement, int first, const ScopeFilter& scope);

}  // namespace sql
}  // namespace pos
