#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/store/scope_filter.h"

namespace SQLite {
class Database;
}

namespace pos {

// The shift and drawer reads a report makes around its period, on the given connection: the store's own, or a
// read-only one of a page reader. SqliteLocalStore::getSessionsAround and getCashMovementsAround say what they hold.
std::vector<SessionRecord> readSessionsAround(SQLite::Database& db, const ScopeFilter& scope,
                                              const std::optional<DateTime>& from, const std::optional<DateTime>& to,
                                              const std::vector<std::string>& ids = {});
std::vector<CashMovement> readCashMovementsAround(SQLite::Database& db, const ScopeFilter& scope,
                                                  const std::optional<DateTime>& from,
                                                  const std::optional<DateTime>& to);

}  // namespace pos
