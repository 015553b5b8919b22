#pragma once

#include <string>

namespace pos {

// The active scope handed to the sync engine and the services; replaced as a whole when the scope changes.
struct SyncContext {
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};

    bool operator==(const SyncContext&) const = default;
};

}  // namespace pos
