#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data_local/support_bundle/support_bundle_manifest.h"

// Reading a written support bundle back: its manifest, the check of every listed file, and the inspection for
// hand-off. The store writes bundles (SqliteLocalStore::exportSupportBundle).
namespace pos::support_bundle {

inline constexpr std::string_view kManifestName = "manifest.json";

// Nullopt when the folder has no "manifest.json"; StateError when it holds no JSON object.
std::optional<SupportBundleManifest> readManifest(const std::filesystem::path& bundleFolder);
// Every listed file (safe name, present, size, SHA-256) against the expected manifest, else the folder's own;
// throws StateError at the first mismatch. Unlisted files are ignored.
void verify(const std::filesystem::path& bundleFolder,
            const std::optional<SupportBundleManifest>& expectedManifest = std::nullopt);
// Verifies the bundle, then lists its missing required files and its scope warnings against the expected scope
// (a null id: nothing expected) and sums up its snapshot.
SupportBundleInspection inspect(const std::filesystem::path& bundleFolder, const std::optional<std::string>& branchId,
                                const std::optional<std::string>& deviceId, const std::optional<std::string>& storeId,
                                const std::optional<std::string>& tenantId);

}  // namespace pos::support_bundle
