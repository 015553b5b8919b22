/*
 * Lets cancel() interrupt a running read, with one mutex guarding the flag and the connection
 * handle.
 */
#include "data_local/store/snapshot_connection.h"

#include <sqlite3.h>

namespace pos {

SnapshotConnection::Open::Open(SnapshotConnection& owner, SQLite::Database& db) : owner(owner) {
    const std::lock_guard guard(owner._lock);
    if (owner._cancelled) return;
    owner._reading = db.getHandle();
    attached = true;
}

SnapshotConnection::Open::~Open() {
    {
        const std::lock_guard guard(owner._lock);
        // Open is destroyed before the connection closes, so cancel() can't interrupt a closed
        // handle.
        owner._reading = nullptr;
    }
}

void SnapshotConnection::cancel() {
    const std::lock_guard guard(_lock);
    _cancelled = true;
    if (_reading) sqlite3_interrupt(_reading);
}

bool SnapshotConnection::cancelled() {
    const std::lock_guard guard(_lock);
    return _cancelled;
}

}  // namespace pos
