#include "data_local/scope_filter.h"

#include <SQLiteCpp/Statement.h>

#include "data_local/sql_values.h"

namespace pos::sql {

std::string scopeFilterClause(int first, ScopeNullAdmission admitNull, std::string_view prefix) {
    std::string clause;
    const auto addTerm = [&](int offset, std::string_view column, bool nullAdmitted) {
        std::string parameter(1, '?');
        parameter.append(std::to_string(first + offset));
        if (!clause.empty()) clause.append(" AND ");
        clause.append("(").append(parameter).append(" IS NULL OR ");
        clause.append(prefix).append(column).append(" = ").append(parameter);
        if (nullAdmitted) clause.append(" OR ").append(prefix).append(column).append(" IS NULL");
        clause.append(")");
    };
    addTerm(0, "tenant_id", false);
    addTerm(1, "store_id", false);
    addTerm(2, "branch_id", admitNull.branch);
    addTerm(3, "device_id", admitNull.device);
    return clause;
}

void bindScopeFilter(SQLite::Statement& statement, int first, const ScopeFilter& scope) {
    bindOptionalText(statement, first, scope.tenantId);
    bindOptionalText(statement, first + 1, scope.storeId);
    bindOptionalText(statement, first + 2, scope.branchId);
    bindOptionalText(statement, first + 3, scope.deviceId);
}

}  // namespace pos::sql
