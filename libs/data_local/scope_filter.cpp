#include "data_local/scope_filter.h"

#include "data_local/sql_values.h"

namespace pos {

void bindScopeFilterPairs(SQLite::Statement& statement, const ScopeFilter& scope, int firstIndex) {
    int index = firstIndex;
    for (const auto* value : {&scope.tenantId, &scope.storeId, &scope.branchId, &scope.deviceId}) {
        sql::bindOptionalText(statement, index++, *value);
        sql::bindOptionalText(statement, index++, *value);
    }
}

}  // namespace pos
