#pragma once

#include <cstdint>
#include <optional>

#include "data_local/store/scope_filter.h"

namespace SQLite {
class Database;
}

namespace pos {

// A scope's movement count at a moment, and the last rowid of that moment: a later count adds only the rows after
// it, since a rowid is only ever given above every committed one.
struct StockMovementCount {
    std::int64_t lastRowid = 0;
    std::int64_t count = 0;
    bool operator==(const StockMovementCount&) const = default;
};

// The scope's movements counted on the given connection (the store's own, or a read-only one beside the screens):
// those after `since` added to its count, or all with none; with `limit`, at most that many are passed. The count
// and the last rowid come from one statement, so another connection's write cannot fall between them.
StockMovementCount readStockMovementCount(SQLite::Database& db, const ScopeFilter& scope,
                                          const std::optional<StockMovementCount>& since,
                                          std::optional<std::int64_t> limit = std::nullopt);

}  // namespace pos
