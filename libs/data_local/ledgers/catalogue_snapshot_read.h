#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "data_local/ledgers/catalogue_reader.h"
#include "data_local/store/scope_filter.h"
#include "data_local/store/snapshot_connection.h"

namespace pos {

// The whole catalogue read on a read-only connection of its own, for a load that runs on another thread beside the
// screen. cancel() may come from any thread.
class CatalogueSnapshotRead {
public:
    explicit CatalogueSnapshotRead(std::filesystem::path database) : _connection(std::move(database)) {}

    // The scope's catalogue as the catalogue screens hold it, with its list order; nullopt when cancelled before
    // or during the read. A failed read throws.
    std::optional<CatalogueRead> read(const ScopeFilter& scope);
    // Cuts a running read short; a later read returns nullopt at once.
    void cancel() { _connection.cancel(); }

private:
    SnapshotConnection _connection;
};

}  // namespace pos
