#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "data_local/store/scope_filter.h"
#include "features/sell/product_search.h"

class QObject;
struct sqlite3;

namespace pos {

// Reads the whole catalogue and builds its search keys on a thread of its own, over a read-only connection of its
// own (the file is in WAL mode, so the till's writes go on meanwhile), while the page stays responsive. The
// result, or nullopt when the read failed, is handed to `done` on `context`'s thread, unless the loader or the
// context is gone by then.
class CatalogueLoader {
public:
    using Done = std::function<void(std::optional<ProductSearch>)>;
    CatalogueLoader(std::filesystem::path database, ScopeFilter scope, QObject* context, Done done);
    // Cuts a running read short and waits for the thread.
    ~CatalogueLoader();
    CatalogueLoader(const CatalogueLoader&) = delete;
    CatalogueLoader& operator=(const CatalogueLoader&) = delete;

private:
    void run(std::filesystem::path database, ScopeFilter scope, QObject* context, Done done);

    std::mutex _lock;
    sqlite3* _reading = nullptr;  // the open connection, to interrupt
    bool _stopped = false;
    std::thread _thread;  // last: started once the members above exist
};

}  // namespace pos
