#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/json.h"

// The updater's state files in the support folder, shared by the program and the hand-off program. Every write
// replaces the file whole, so a reader sees the old or the new object, never a mix.
namespace pos::update_state {

inline constexpr std::string_view kStatusFileName = "desktop_update_status.json";
inline constexpr std::string_view kDownloadStateFileName = "desktop_update_download.json";
inline constexpr std::string_view kPreferencesFileName = "desktop_update_preferences.json";
inline constexpr std::string_view kTransactionsFolderName = "desktop_update_transactions";
inline constexpr std::string_view kTransactionStatusFileName = "transaction_status.json";
inline constexpr std::string_view kReleaseBundleFileName = "nelbar_release_bundle.json";

inline constexpr std::array<std::string_view, 9> kTerminalFailures = {
    "failed_safe",     "interrupted_safe",         "rolled_back",
    "rolled_back_recovered", "not_applied_or_rolled_back", "health_verification_failed",
    "partial_version_detected", "rollback_failed",  "recovery_failed"};
inline constexpr std::array<std::string_view, 6> kInFlight = {"pending_apply", "validated", "snapshot_complete",
                                                              "installing",    "applied",   "applied_recovered"};
inline constexpr std::array<std::string_view, 5> kFinished = {"installed_verified", "failed_safe", "rolled_back",
                                                              "not_applied_or_rolled_back",
                                                              "partial_version_detected"};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& set, std::string_view status) {
    for (std::string_view member : set) {
        if (member == status) return true;
    }
    return false;
}

// Matches ^[A-Za-z0-9_-]{1,160}$: safe to use as a folder name.
bool isSafeTransactionId(std::string_view id);

// Writes the object as two-space indented JSON and a line feed: temporary sibling, the old file moved to ".bak",
// the new one renamed in, the ".bak" deleted; a failure puts the ".bak" back. Throws; a symbolic link as the file
// or its folder is refused with "Updater state cannot be written through a symbolic link."
void writeJsonAtomic(const std::filesystem::path& path, const JsonMap& object);

// The largest state file read: the program writes a few kilobytes (the download state with its manifest is the
// largest); anything beyond this is damage and reads as missing.
inline constexpr std::uintmax_t kMaxStateFileBytes = 1'048'576;

// The object in the file, else the one in its ".bak" (which then replaces the damaged file); nullopt when neither
// is a readable JSON object. A symbolic link is never read. A leading byte-order mark is skipped.
std::optional<JsonMap> readJsonObjectWithRecovery(const std::filesystem::path& path);

// The file or its ".bak" exists.
bool existsOrBackup(const std::filesystem::path& path);

// The text member, or nullopt when it is missing or not a text.
std::optional<std::string> textMember(const JsonMap& object, std::string_view key);

}  // namespace pos::update_state
