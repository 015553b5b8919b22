/*
 * Turns a status code into the short English text a screen shows. A scan of a fixed table runs
 * first with the code as given and then, if nothing matched, with its folded form, before a
 * fallback text is used. The table is a compile-time constant, so calls share no mutable state.
 */
#include "core_domain/services/user_facing_status_labels.h"

#include <array>
#include <utility>

#include "core_domain/text.h"

namespace pos {
namespace {

// The size must equal the number of rows: a larger one would leave empty pairs, and an empty code
// would then match an empty key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kStatusLabels{{
    {"first-device-offline", "Store ready offline"},
    {"firstDeviceOffline", "Store ready offline"},
    {"local-only", "Store ready offline"},
    {"localOnly", "Store ready offline"},
    {"pending-cloud-link", "Cloud setup pending"},
    {"pendingCloudLink", "Cloud setup pending"},
    {"cloud-linked", "Cloud linked"},
    {"cloudLinked", "Cloud linked"},
    {"sync-active", "Sync active"},
    {"syncActive", "Sync active"},
    {"sync-failed", "Sync failed \u2014 will retry"},
    {"syncFailed", "Sync failed \u2014 will retry"},
    {"device-offline", "Device offline"},
    {"deviceOffline", "Device offline"},
    {"syncing", "Syncing this device"},
    {"stock-conflict", "Stock conflict needs review"},
    {"stockConflict", "Stock conflict needs review"},
    {"join-pending", "Waiting to join shop"},
    {"joinPending", "Waiting to join shop"},
    {"join-linked", "Device linked"},
    {"joinLinked", "Device linked"},
    {"last-synced", "Last synced"},
    {"lastSynced", "Last synced"},
    {"disabled", "Device disabled"},
    {"link-failed", "Cloud setup failed \u2014 retry when internet is available"},
    {"linkFailed", "Cloud setup failed \u2014 retry when internet is available"},
}};

// The result points into the static table, so it stays valid; null means no row has this key.
const std::string_view* findStatusLabel(std::string_view code) {
    for (const auto& [key, text] : kStatusLabels) {
        if (key == code) return &text;
    }
    return nullptr;
}

}  // namespace

std::string UserFacingStatusLabels::labelFor(std::string_view code) {
    if (const auto* found = findStatusLabel(code)) return std::string(*found);
    // Folding drops hyphens and capitals, so " Syncing " finds "syncing", while "SYNC-ACTIVE"
    // becomes "syncactive", which is no key.
    const std::string folded = text::foldAlphanumeric(code);
    if (const auto* found = findStatusLabel(folded)) return std::string(*found);
    if (folded == "lastsynced") return "Last synced";
    return "Status unavailable";
}

}  // namespace pos
