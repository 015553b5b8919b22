#pragma once

#include <string_view>

// Which row of a profile table is "the" profile, as ORDER BY terms; the live readers and the backup read the same.
namespace pos::profile_order {

// The store that has a cloud tenant id, else the lowest id.
inline constexpr std::string_view kStoreProfile = "CASE WHEN cloud_tenant_id <> '' THEN 0 ELSE 1 END, id";
// A linked register first, then one with a backend id, then the earliest provisioned.
inline constexpr std::string_view kTerminalProfile =
    "CASE WHEN cloud_provisioning_status = 'linked' THEN 0 WHEN backend_terminal_id <> '' THEN 1 ELSE 2 END, "
    "julianday(provisioned_at), device_id";

}  // namespace pos::profile_order
