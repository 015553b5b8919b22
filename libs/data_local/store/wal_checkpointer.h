#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

namespace pos {

// Copies the write-ahead log back into the database file on a thread of its own, so a commit never waits for a
// checkpoint: with SQLite's automatic one, every seventeenth sale or so paid for copying a thousand pages and two
// file syncs. The connection it is given stops checkpointing at commits; once a commit leaves
// kFramesPerCheckpoint frames or more in the log, the thread runs a passive checkpoint on a connection of its own.
// Should the thread fall kFramesBeforeInlineCheckpoint frames behind (the log that long while it is at work, or
// still that long at the next commit), or fail to open its connection, the committing connection checkpoints as
// before; one large commit alone never makes it copy the log. SQLite keeps a checkpoint safe against a concurrent
// commit, a crash and a full disk; a checkpoint that fails is tried again at the next request.
class WalCheckpointer {
public:
    // The commit that first writes to a log copied whole starts it afresh and syncs its header, a file sync the
    // till waits for: a long log between copies (16 MB at most before the thread starts) makes those rare.
    static constexpr int kFramesPerCheckpoint = 4000;
    // Under a writer that never pauses the thread cannot catch up, and SQLite starts the log afresh only once it
    // has been copied whole; then the committing connection copies the rest (a few pages) itself.
    static constexpr int kFramesBeforeInlineCheckpoint = 4 * kFramesPerCheckpoint;

    // The connection must outlive this object and be used by one thread at a time, as the store's is.
    WalCheckpointer(sqlite3* connection, const std::filesystem::path& databasePath);
    // Stops the thread and closes its connection; the given connection checkpoints at commits again.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Keeps the thread from starting a checkpoint while the lock is held (one that is running is waited for), so
    // a caller can checkpoint on its own connection without the two refusing each other.
    [[nodiscard]] std::unique_lock<std::mutex> pause();
    // Returns once no requested checkpoint is waiting or running.
    void waitUntilIdle();

private:
    static int onCommit(void* self, sqlite3* connection, const char* schema, int framesInLog);
    void run(const std::filesystem::path& databasePath);

    sqlite3* _connection;
    std::mutex _checkpointing;
    std::mutex _state;
    std::condition_variable _changed;
    bool _requested = false;
    bool _running = false;
    bool _stopping = false;
    bool _inline = false;
    bool _farBehindAtLastCommit = false;  // read and written by the committing thread only
    std::thread _thread;
};

}  // namespace pos
