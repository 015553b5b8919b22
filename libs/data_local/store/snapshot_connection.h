#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <SQLiteCpp/Database.h>

struct sqlite3;

namespace pos {

// A read on a read-only connection of its own, for a read that runs on another thread beside the screens (the file
// is in WAL mode, so the till's writes go on meanwhile). The connection lives only while the read runs. cancel()
// may come from any thread and cuts a running read short.
class SnapshotConnection {
public:
    explicit SnapshotConnection(std::filesystem::path database) : _database(std::move(database)) {}
    SnapshotConnection(const SnapshotConnection&) = delete;
    SnapshotConnection& operator=(const SnapshotConnection&) = delete;

    // `read(db)`'s result; nullopt when cancelled before or during the read. A failed read throws.
    template <class Read>
    auto run(Read&& read) -> std::optional<std::invoke_result_t<Read, SQLite::Database&>> {
        // Only the reading thread uses the connection (an interrupt from another thread is safe without the lock).
        const Counted counted;  // outlives the connection
        SQLite::Database db(_database.string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
        const Open open(*this, db);
        if (!open.attached) return cutShort();
        try {
            auto result = read(db);
            if (cancelled()) return cutShort();
            return result;
        } catch (...) {
            if (cancelled()) return cutShort();
            throw;
        }
    }
    // Cuts a running read short; a later read returns nullopt at once.
    void cancel();
    bool cancelled();
    // Connections of every instance open right now, and ever opened (tests check that a cancelled read leaves
    // none, and wait for a read to have run).
    static int openConnections() { return _open.load(); }
    static int openedConnections() { return _opened.load(); }
    // Reads of every instance that a cancel cut short or kept from starting.
    static int cutShortReads() { return _cutShort.load(); }

private:
    struct Counted {
        Counted() {
            ++_open;
            ++_opened;
        }
        ~Counted() { --_open; }
    };
    // Registers the connection for cancel() while the read runs.
    struct Open {
        Open(SnapshotConnection& owner, SQLite::Database& db);
        ~Open();
        SnapshotConnection& owner;
        bool attached = false;
    };

    static std::nullopt_t cutShort() {
        ++_cutShort;
        return std::nullopt;
    }

    std::filesystem::path _database;
    std::mutex _lock;
    sqlite3* _reading = nullptr;  // the open connection, to interrupt
    bool _cancelled = false;
    static inline std::atomic<int> _open{0};
    static inline std::atomic<int> _opened{0};
    static inline std::atomic<int> _cutShort{0};
};

}  // namespace pos
