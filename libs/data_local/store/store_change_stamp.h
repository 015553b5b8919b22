#pragma once

#include <cstdint>

namespace pos {

class SqliteLocalStore;

// Where the store's writes stand. Screens that keep a copy of store data compare two stamps to skip a reload when
// nothing was written in between (a scan, for one, writes nothing).
struct StoreChangeStamp {
    std::int64_t ownChanges = 0;
    std::int64_t dataVersion = 0;
    bool operator==(const StoreChangeStamp&) const = default;
};

// Moves whenever a row is written, by the store's connection or by another one on the same file.
StoreChangeStamp changeStampOf(const SqliteLocalStore& store);

}  // namespace pos
