#pragma once

#include <set>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

// Field-by-field audits of stored outbox rows that no store operation wrote: the local database at opening and
// an attached backup ("restore_src") before a merge. Each throws StateError at the first bad row.
namespace pos::schema {

// The column names of a table on a schema ("main", "restore_src", ...).
std::set<std::string> columnsOnSchema(SQLite::Database& db, std::string_view schema, std::string_view table);

// `columns` is what columnsOnSchema returned for the same schema and table.
void validateLiveSyncTaskRowsOnSchema(SQLite::Database& db, const std::set<std::string>& columns,
                                      std::string_view label, std::string_view schema);
void validateSyncedSyncTaskRowsOnSchema(SQLite::Database& db, const std::set<std::string>& columns,
                                        std::string_view label, std::string_view schema);
void validateResolvedSyncTaskRowsOnSchema(SQLite::Database& db, const std::set<std::string>& columns,
                                          std::string_view label, std::string_view schema,
                                          bool allowLegacyMissingRemoteOperationId = true);

}  // namespace pos::schema
