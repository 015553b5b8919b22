#include "data_local/store/wal_checkpointer.h"

#include <utility>

#include <sqlite3.h>

namespace pos {

WalCheckpointer::WalCheckpointer(sqlite3* connection, const std::filesystem::path& databasePath)
    : _connection(connection) {
    _thread = std::thread([this, databasePath] { run(databasePath); });
    sqlite3_wal_hook(_connection, &WalCheckpointer::onCommit, this);
}

WalCheckpointer::~WalCheckpointer() {
    sqlite3_wal_autocheckpoint(_connection, kFramesPerCheckpoint);  // replaces the hook that points here
    {
        std::lock_guard lock(_state);
        _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
}

std::unique_lock<std::mutex> WalCheckpointer::pause() { return std::unique_lock(_checkpointing); }

void WalCheckpointer::waitUntilIdle() {
    std::unique_lock lock(_state);
    _changed.wait(lock, [&] { return (!_requested && !_running) || _stopping; });
}

// Runs on the committing thread, after the commit: it only asks.
int WalCheckpointer::onCommit(void* self, sqlite3* connection, const char* schema, int framesInLog) {
    auto& checkpointer = *static_cast<WalCheckpointer*>(self);
    const bool farBehind = framesInLog >= kFramesBeforeInlineCheckpoint;
    const bool farBehindBefore = std::exchange(checkpointer._farBehindAtLastCommit, farBehind);
    if (framesInLog < kFramesPerCheckpoint) return SQLITE_OK;
    bool checkpointHere = false;
    {
        std::lock_guard lock(checkpointer._state);
        // One commit that carries the log that far by itself (a stock list, a shop's recovery) has given an idle
        // thread no chance yet: the thread copies it. Only a log still that long at the next commit, or a thread
        // already at work, means the thread cannot keep up.
        const bool threadBusy = checkpointer._requested || checkpointer._running;
        checkpointHere = checkpointer._inline || (farBehind && (threadBusy || farBehindBefore));
        if (!checkpointHere) checkpointer._requested = true;
    }
    if (checkpointHere) {
        // Busy while the thread is checkpointing, which is as good.
        sqlite3_wal_checkpoint_v2(connection, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else {
        checkpointer._changed.notify_all();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run(const std::filesystem::path& databasePath) {
    sqlite3* own = nullptr;
    const int opened =
        sqlite3_open_v2(databasePath.string().c_str(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_lock lock(_state);
    if (opened != SQLITE_OK) {
        _inline = true;
        _requested = false;
        _changed.notify_all();
    }
    while (!_inline) {
        _changed.wait(lock, [&] { return _requested || _stopping; });
        if (_stopping) break;
        _requested = false;
        _running = true;
        lock.unlock();
        {
            std::lock_guard checkpointing(_checkpointing);
            // A connection finds the log at its first read; until then a checkpoint on it copies nothing.
            sqlite3_exec(own, "PRAGMA schema_version;", nullptr, nullptr, nullptr);
            sqlite3_wal_checkpoint_v2(own, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        lock.lock();
        _running = false;
        _changed.notify_all();
    }
    lock.unlock();
    sqlite3_close_v2(own);  // also when opening failed: the handle may hold an error
}

}  // namespace pos
