#include "data_local/store/sqlite_local_store.h"
#include "data_local/store/store_change_stamp.h"

namespace pos {

namespace {

std::optional<std::string> present(const std::optional<std::string>& id) {
    if (!id || id->empty()) return std::nullopt;
    return id;
}

}  // namespace

ScopeFilter SqliteLocalStore::profileScope() {
    // Any write moves the stamp, a profile write among them; a scan writes nothing, so scans reuse the scope.
    const StoreChangeStamp stamp = changeStampOf(*this);
    if (_profileScope && _profileScope->stamp == stamp) return _profileScope->scope;
    ScopeFilter scope;
    if (const std::optional<StoreProfile> store = getStoreProfile()) {
        scope.tenantId = present(store->tenantId);
        scope.storeId = present(store->id);
        scope.branchId = present(store->branchId);
        scope.deviceId = present(store->deviceId);
    }
    if (const std::optional<TerminalProfile> terminal = getTerminalProfile()) {
        if (auto branch = present(terminal->branchId)) scope.branchId = branch;
        if (auto device = present(terminal->deviceId)) scope.deviceId = device;
    }
    _profileScope = ProfileScope{.stamp = stamp, .scope = scope};
    return scope;
}

}  // namespace pos
