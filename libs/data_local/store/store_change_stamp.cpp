#include "data_local/store/store_change_stamp.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "data_local/store/sqlite_local_store.h"

namespace pos {

StoreChangeStamp changeStampOf(const SqliteLocalStore& store) {
    SQLite::Database& db = store.connection();
    // data_version moves only for commits of other connections; total_changes counts this one's rows.
    return {.ownChanges = sqlite3_total_changes64(db.getHandle()),
            .dataVersion = db.execAndGet("PRAGMA data_version").getInt64()};
}

}  // namespace pos
