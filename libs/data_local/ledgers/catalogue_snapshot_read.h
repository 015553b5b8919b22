#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "core_domain/entities/product.h"
#include "data_local/store/scope_filter.h"

struct sqlite3;

namespace pos {

// The whole catalogue read on a read-only connection of its own, for a load that runs on another thread beside the
// screen (the file is in WAL mode, so the till's writes go on meanwhile). cancel() may come from any thread.
class CatalogueSnapshotRead {
public:
    explicit CatalogueSnapshotRead(std::filesystem::path database) : _database(std::move(database)) {}
    CatalogueSnapshotRead(const CatalogueSnapshotRead&) = delete;
    CatalogueSnapshotRead& operator=(const CatalogueSnapshotRead&) = delete;

    // The scope's catalogue in list order; nullopt when cancelled before or during the read. A failed read throws.
    std::optional<std::vector<Product>> read(const ScopeFilter& scope);
    // Cuts a running read short; a later read returns nullopt at once.
    void cancel();

private:
    std::filesystem::path _database;
    std::mutex _lock;
    sqlite3* _reading = nullptr;  // the open connection, to interrupt
    bool _cancelled = false;
};

}  // namespace pos
