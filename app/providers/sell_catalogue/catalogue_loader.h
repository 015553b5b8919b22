#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "data_local/ledgers/catalogue_snapshot_read.h"
#include "data_local/store/scope_filter.h"
#include "providers/sell_catalogue/product_search.h"

class QObject;

namespace pos {

// Reads the whole catalogue and builds its search keys on a thread of its own, over a read-only connection of its
// own, while the screens stay responsive. The result, or nullopt when the read failed, is handed to `done` on
// `context`'s thread, unless the loader or the context is gone by then.
class CatalogueLoader {
public:
    using Done = std::function<void(std::optional<ProductSearch>)>;
    CatalogueLoader(std::filesystem::path database, ScopeFilter scope, QObject* context, Done done);
    // Cuts a running read short and waits for the thread.
    ~CatalogueLoader();
    CatalogueLoader(const CatalogueLoader&) = delete;
    CatalogueLoader& operator=(const CatalogueLoader&) = delete;

private:
    void run(ScopeFilter scope, QObject* context, Done done);

    CatalogueSnapshotRead _read;
    std::mutex _lock;
    bool _stopped = false;
    std::thread _thread;  // last: started once the members above exist
};

}  // namespace pos
