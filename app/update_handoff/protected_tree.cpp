/*
 * Records a folder tree as a JSON manifest and later compares the tree with it. Both directions
 * collect files through filesBelow(), so they share one rule for links, path form and exclusions.
 * Paths are matched without regard to ASCII case when deciding exclusions, but exactly when a
 * baseline entry is looked up on disk.
 */
#include "update_handoff/protected_tree.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core_domain/text.h"
#include "core_domain/value_objects/date_time.h"
#include "platform/file_digest.h"
#include "self_update/release_bundle.h"
#include "self_update/update_state.h"

namespace pos::protected_tree {

namespace fs = std::filesystem;

namespace {

// Expects a lower-cased path with "/" separators. The folder prefix ends in a slash, so a sibling
// folder whose name merely begins the same is still protected.
bool isUpdaterState(const std::string& lower) {
    return lower.starts_with("support/desktop_update_transactions/") ||
           lower == "support/" + std::string(update_state::kStatusFileName) ||
           lower == "support/" + std::string(update_state::kDownloadStateFileName) ||
           lower == "support/" + std::string(update_state::kPreferencesFileName);
}

// The database names must match the whole relative path, so a file of the same name in a subfolder
// is still compared.
bool isProgramWrite(const std::string& lower) {
    if (lower.starts_with("support/")) return true;
    for (const char* member : {"nelbar_pos.db", "nelbar_pos.db-wal", "nelbar_pos.db-shm", "nelbar_pos.db-journal"}) {
        if (lower == member) return true;
    }
    return false;
}

bool excluded(const std::string& relative, Exclusion exclusion) {
    const std::string lower = text::asciiLower(relative);
    return isUpdaterState(lower) || (exclusion == Exclusion::programWrites && isProgramWrite(lower));
}

// Relative path -> full path of every file kept by the exclusion.
std::map<std::string, fs::path> filesBelow(const fs::path& root, Exclusion exclusion) {
    std::map<std::string, fs::path> files;
    std::error_code error;
    // symlink_status() does not follow links, so a root that is missing or itself a link gives an
    // empty map. Against a baseline with files to compare, that shows up as a missing file.
    if (!fs::is_directory(fs::symlink_status(root, error))) return files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::file_status status = it->symlink_status();
        // Tested before the exclusion, so a link inside an excluded folder throws too.
        if (fs::is_symlink(status)) {
            throw std::runtime_error("Symbolic link is not allowed in protected trees: " + it->path().string());
        }
        // Directories are walked but not recorded, so adding or removing an empty folder goes
        // unnoticed.
        if (!fs::is_regular_file(status)) continue;
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (!excluded(relative, exclusion)) files.emplace(relative, it->path());
    }
    return files;
}

}  // namespace

JsonMap manifestOf(const fs::path& root, Exclusion exclusion) {
    // Created as an array so that an empty tree writes [] rather than null, which assertMatches()
    // would reject.
    JsonMap files = JsonMap::array();
    for (const auto& [relative, path] : filesBelow(root, exclusion)) {
        JsonMap entry = JsonMap::object();
        entry["path"] = relative;
        entry["size"] = static_cast<std::int64_t>(fs::file_size(path));
        entry["sha256"] = platform::sha256FileHex(path);
        files.push_back(std::move(entry));
    }
    JsonMap manifest = JsonMap::object();
    manifest["schemaVersion"] = 1;
    manifest["root"] = root.string();
    manifest["createdAt"] = DateTime::nowUtc().toIso8601();
    manifest["files"] = std::move(files);
    return manifest;
}

void assertMatches(const fs::path& root, const JsonMap& baseline, bool exactSet, Exclusion exclusion) {
    if (!baseline.is_object()) throw std::runtime_error("Protected tree manifest is missing.");
    // An absent version reads as null, which differs from 1 and is rejected like a wrong one.
    if (baseline.value("schemaVersion", JsonMap()) != JsonMap(1) || !baseline.contains("files") ||
        !baseline["files"].is_array()) {
        throw std::runtime_error("Protected tree manifest schema is invalid.");
    }
    std::map<std::string, fs::path> actual = filesBelow(root, exclusion);
    for (const JsonMap& entry : baseline["files"]) {
        const std::string path = update_state::textMember(entry, "path").value_or("");
        if (!isSafeRelativePath(path)) throw std::runtime_error("Protected tree manifest contains an unsafe path: " + path);
        // A baseline may have been taken with the narrower exclusion. Its extra entries are
        // skipped here, because filesBelow() has already dropped those files and they would
        // otherwise count as missing.
        if (excluded(path, exclusion)) continue;
        const auto found = actual.find(path);
        if (found == actual.end()) throw std::runtime_error("Protected file is missing: " + path);
        const JsonMap size = entry.value("size", JsonMap());
        // Size is compared first, so a file of another length fails without being hashed. An entry
        // lacking its digest counts as changed.
        if (!size.is_number_integer() || static_cast<std::int64_t>(fs::file_size(found->second)) != size.get<std::int64_t>() ||
            platform::sha256FileHex(found->second) != update_state::textMember(entry, "sha256")) {
            throw std::runtime_error("Protected file changed unexpectedly: " + path);
        }
        // What remains afterwards is the surplus: with a and b in the baseline and a, b and c on
        // disk, c is left and fails only under `exactSet`. A path listed twice fails as missing
        // the second time.
        actual.erase(found);
    }
    if (exactSet && !actual.empty()) {
        std::string surplus;
        for (const auto& [path, full] : actual) surplus += (surplus.empty() ? "" : ", ") + path;
        throw std::runtime_error("Protected tree contains unexpected files: " + surplus);
    }
}

}  // namespace pos::protected_tree
