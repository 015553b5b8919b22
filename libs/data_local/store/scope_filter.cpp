/*
 * Turns scope ids into SQL filters or bound parameters. addScope passes each id to Filters, which
 * drops the absent ones, while bindScopeIds fills all four parameters regardless.
 */
#include "data_local/store/scope_filter.h"

namespace pos {

namespace sql {

Filters& addScope(Filters& filters, const ScopeFilter& scope, ScopeNullAdmission admitNull, std::string_view prefix) {
    const auto column = [prefix](std::string_view name) { return std::string(prefix).append(name); };
    filters.exact(column("tenant_id"), scope.tenantId).exact(column("store_id"), scope.storeId);
    // Only branch and device can admit NULL rows; tenant and store are matched exactly whenever
    // they are given.
    if (admitNull.branch) {
        filters.exactOrNull(column("branch_id"), scope.branchId);
    } else {
        filters.exact(column("branch_id"), scope.branchId);
    }
    if (admitNull.device) {
        filters.exactOrNull(column("device_id"), scope.deviceId);
    } else {
        filters.exact(column("device_id"), scope.deviceId);
    }
    return filters;
}

// Takes four consecutive parameters: with first = 3 the device id lands on 6. An absent id still
// uses its place.
void bindScopeIds(SQLite::Statement& statement, int first, const std::optional<std::string>& tenantId,
                  const std::optional<std::string>& storeId, const std::optional<std::string>& branchId,
                  const std::optional<std::string>& deviceId) {
    bindOptionalText(statement, first, tenantId);
    bindOptionalText(statement, first + 1, storeId);
    bindOptionalText(statement, first + 2, branchId);
    bindOptionalText(statement, first + 3, deviceId);
}

}  // namespace sql
}  // namespace pos
