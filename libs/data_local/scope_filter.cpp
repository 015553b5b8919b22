/*
 * Turns four optional scope ids into SQL conditions and the values bound to them. A null id is
 * bound as NULL, which makes its term true, so the SQL text does not depend on which filters are
 * given.
 */
#include "data_local/scope_filter.h"

#include <SQLiteCpp/Statement.h>

#include "data_local/sql_values.h"

namespace pos {

void bindScopeFilterPairs(SQLite::Statement& statement, const ScopeFilter& scope, int firstIndex) {
    int index = firstIndex;
    // A plain "?" takes a new number each time it appears, so each id is bound twice: firstIndex 1
    // fills 1 to 8.
    for (const auto* value : {&scope.tenantId, &scope.storeId, &scope.branchId, &scope.deviceId}) {
        sql::bindOptionalText(statement, index++, *value);
        sql::bindOptionalText(statement, index++, *value);
    }
}

namespace sql {

std::string scopeFilterClause(int first, ScopeNullAdmission admitNull, std::string_view prefix) {
    const auto term = [&](int offset, std::string_view column, bool nullAdmitted) {
        const std::string p = "?" + std::to_string(first + offset);
        const std::string c = std::string(prefix) + std::string(column);
        // With first 2, prefix "p." and branch admitted, the third term is "(?4 IS NULL OR
        // p.branch_id = ?4 OR p.branch_id IS NULL)".
        std::string clause = "(" + p + " IS NULL OR " + c + " = " + p;
        if (nullAdmitted) clause += " OR " + c + " IS NULL";
        return clause + ")";
    };
    return term(0, "tenant_id", false) + " AND " + term(1, "store_id", false) + " AND " +
           term(2, "branch_id", admitNull.branch) + " AND " + term(3, "device_id", admitNull.device);
}

void bindScopeFilter(SQLite::Statement& statement, int first, const ScopeFilter& scope) {
    // These offsets must stay the same as those in scopeFilterClause.
    bindOptionalText(statement, first, scope.tenantId);
    bindOptionalText(statement, first + 1, scope.storeId);
    bindOptionalText(statement, first + 2, scope.branchId);
    bindOptionalText(statement, first + 3, scope.deviceId);
}

}  // namespace sql
}  // namespace pos
