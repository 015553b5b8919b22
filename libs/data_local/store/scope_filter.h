#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data_local/store/sql_values.h"

namespace pos {

// The four optional scope ids that the store's lists and lookups take as filters; a null filter imposes nothing.
// Members in the order of the named arguments, so callers can write {.storeId = ..., .tenantId = ...}.
struct ScopeFilter {
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> tenantId{};
    bool operator==(const ScopeFilter&) const = default;

    // Whether a row with these ids passes the filter as the store's exact filter does: a null filter admits any
    // id, a given one never admits a missing id.
    bool admits(const std::optional<std::string>& tenant, const std::optional<std::string>& store,
                const std::optional<std::string>& branch, const std::optional<std::string>& device = {}) const {
        return admitsId(tenantId, tenant) && admitsId(storeId, store) && admitsId(branchId, branch) &&
               admitsId(deviceId, device);
    }

private:
    static bool admitsId(const std::optional<std::string>& filter, const std::optional<std::string>& value) {
        return !filter || (value && *value == *filter);
    }
};

namespace sql {

// Which scope columns also admit NULL when their filter is given (rows shared by every branch or device).
struct ScopeNullAdmission {
    bool branch = false;
    bool device = false;
};

// Adds the tenant, store, branch and device filters; prefix is a table alias of the code's own query ("p.").
Filters& addScope(Filters& filters, const ScopeFilter& scope, ScopeNullAdmission admitNull = {},
                  std::string_view prefix = "");
// Binds the four scope ids of a row in column order (tenant, store, branch, device) from parameter first on.
void bindScopeIds(SQLite::Statement& statement, int first, const std::optional<std::string>& tenantId,
                  const std::optional<std::string>& storeId, const std::optional<std::string>& branchId,
                  const std::optional<std::string>& deviceId);

}  // namespace sql
}  // namespace pos
