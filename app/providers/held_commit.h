#pragma once

#include <qcoro/qcorotask.h>

#include "data_local/store/sqlite_local_store.h"

namespace pos {

// Commits the held transaction on a thread of its own while this thread's event loop runs: a commit too long for a
// frame (the log writes of a shop's whole recovery baseline). The store refuses every call until the commit has
// ended; a failed commit throws here as HeldTransaction::commit() does, the transaction still open.
QCoro::Task<void> commitBesideEventLoop(SqliteLocalStore::HeldTransaction& transaction);

}  // namespace pos
