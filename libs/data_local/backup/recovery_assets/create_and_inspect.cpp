/*
 * Builds the recovery folder that accompanies a database backup and checks such folders against
 * their manifest. Creation copies both asset categories into a staging folder, writes the manifest
 * there, runs the same inspection an existing folder gets, and only then renames the staging
 * folder into place. Inspection works in both directions: each manifest entry must match a file by
 * size and checksum, and each file found must be listed. Every limit or mismatch ends in an
 * exception, so a returned summary means the whole inspection passed.
 */
#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/backup/recovery_assets/desktop_recovery_assets_service.h"
#include "platform/atomic_file.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

using Service = DesktopRecoveryAssetsService;

[[noreturn]] void refuse(const char* message) { throw DesktopRecoveryAssetsException(message); }

// Used during cleanup, where a throwing removal would hide the failure that led there.
void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Looks at the path itself and not at a link's target, so a dangling link counts as existing. A
// status that cannot be read counts as absent.
bool existsNoFollow(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Entries and totals shared by both categories of one creation.
struct CopyRun {
    // Borrowed, so the staging path must outlive the run.
    const fs::path& staging;
    std::vector<RecoveryAssetEntry> entries{};
    std::int64_t totalBytes = 0;
    int productImages = 0;
    int receiptFiles = 0;
};

// Adds one category to the run. A root that is missing, or is itself a link, adds nothing and is
// no error; the limits on count and total apply across both categories because the run is shared.
void copyRoot(CopyRun& run, const char* category, const fs::path& source) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(source, ec))) return;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        // Linked files are left out here, and the iterator does not descend into linked folders by
        // default.
        if (it->is_symlink()) continue;
        if (it->symlink_status().type() == fs::file_type::regular) files.push_back(it->path());
    }
    // Directory iteration has no defined order; sorting gives the same files the same manifest
    // order each time.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (const fs::path& file : files) {
        // Tested before the file is added, so exactly 25,000 files pass and the next one is
        // refused.
        if (static_cast<std::int64_t>(run.entries.size()) >= Service::kMaxFiles) {
            refuse("Recovery backup contains too many files.");
        }
        const auto size = static_cast<std::int64_t>(fs::file_size(file));
        if (size < 0 || size > Service::kMaxFileBytes) refuse("A recovery backup file is larger than the supported limit.");
        // The size is added before copying, so a file that would pass the total limit is refused
        // without being written to staging.
        run.totalBytes += size;
        if (run.totalBytes > Service::kMaxTotalBytes) refuse("Recovery backup exceeds the supported total size.");
        const std::string relative = Service::_safeRelativePath(source, file);
        const fs::path destination = run.staging / category / relative;
        fs::create_directories(destination.parent_path());
        fs::copy_file(file, destination);
        // The checksum comes from the copy but the size from the source, so a file whose length
        // changed in between fails the later inspection.
        run.entries.push_back({category, relative, Service::_sha256File(destination), size});
        // The string_view makes this a comparison of text; two const char pointers would compare
        // addresses.
        if (std::string_view(category) == Service::kProductImages) {
            ++run.productImages;
        } else {
            ++run.receiptFiles;
        }
    }
}

// Ties the folder to one backup through the size and checksum of the database file. The counts and
// total repeat what the entries add up to, and _inspectDirectory recomputes them. The database
// file name is recorded but not compared there.
JsonMap manifestOf(const CopyRun& run, const fs::path& backupPath, const DateTime& generatedAt) {
    JsonMap entries = JsonMap::array();
    for (const RecoveryAssetEntry& entry : run.entries) {
        JsonMap item = JsonMap::object();
        item["category"] = entry.category;
        item["relativePath"] = entry.relativePath;
        item["sizeBytes"] = entry.sizeBytes;
        item["sha256"] = entry.sha256;
        entries.push_back(std::move(item));
    }
    const std::string fileName = backupPath.filename().string();
    JsonMap manifest = JsonMap::object();
    manifest["manifestVersion"] = 1;
    manifest["generatedAt"] = generatedAt.toIso8601();
    manifest["databaseFileName"] = fileName.empty() ? "nelbar_pos.db" : fileName;
    manifest["databaseSizeBytes"] = static_cast<std::int64_t>(fs::file_size(backupPath));
    manifest["databaseSha256"] = Service::_sha256File(backupPath);
    manifest["productImageCount"] = run.productImages;
    manifest["receiptFileCount"] = run.receiptFiles;
    manifest["totalBytes"] = run.totalBytes;
    manifest["entries"] = std::move(entries);
    return manifest;
}

bool isInteger(const JsonMap& value) { return value.is_number_integer() || value.is_number_unsigned(); }

// Returns an absent or null member as "" and a non-string as its JSON text, so a wrong type
// reaches the caller's own check: a category of 5 becomes "5" and is refused as unknown.
std::string textOf(const JsonMap& map, const char* key) {
    const auto member = map.find(key);
    if (member == map.end() || member->is_null()) return "";
    return member->is_string() ? member->get<std::string>() : json::compact(*member);
}

// Nullopt for a missing, text or floating-point value. Callers compare the optional directly with
// a number, and an empty optional equals none, so a missing field fails like a wrong one.
std::optional<std::int64_t> integerOf(const JsonMap& map, const char* key) {
    const auto member = map.find(key);
    if (member == map.end() || !isInteger(*member)) return std::nullopt;
    return member->get<std::int64_t>();
}

// A SHA-256 digest has 32 bytes, hence 64 hex digits.
bool isLowerHex64(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

// The old folder stays in place until the new one has passed inspection. Then the old one is
// renamed aside, the new one renamed in, and the old one deleted. The two flags tell the outer
// handler how far this got: before the commit it restores the old folder, after it the new one
// stays.
DesktopRecoveryAssetsSummary Service::createForBackup(const fs::path& backupPath, const RecoveryAssetRoots& roots) const {
    std::error_code ec;
    if (!fs::is_regular_file(backupPath, ec) || fs::file_size(backupPath, ec) == 0) {
        refuse("The database backup was not created correctly.");
    }
    const fs::path recovery = backup_files::recoveryFolderFor(backupPath);
    const std::string stamp = std::to_string(_clock->nowUtc().microsecondsSinceEpoch());
    // Both working names are siblings of the final folder, so the swap consists of renames within
    // one parent folder and no data is copied again.
    const fs::path staging = fs::path(recovery.native() + ".partial_" + stamp);
    const fs::path aside = fs::path(recovery.native() + ".rollback_" + stamp);
    bool movedAside = false;
    bool committed = false;
    try {
        fs::create_directories(staging);
        CopyRun run{.staging = staging};
        copyRoot(run, kProductImages, roots.productImages);
        copyRoot(run, kReceiptArchive, roots.receipts);
        platform::writeFileAtomically(staging / kManifestName,
                                      json::indented(manifestOf(run, backupPath, _clock->nowUtc())));
        _inspectDirectory(backupPath, staging);
        // Moved away first because a directory cannot be renamed onto one that has contents.
        if (existsNoFollow(recovery)) {
            fs::rename(recovery, aside);
            movedAside = true;
        }
        try {
            fs::rename(staging, recovery);
        } catch (...) {
            if (existsNoFollow(recovery)) removeQuietly(recovery);
            if (movedAside) {
                // If this rename throws as well, movedAside is still true and the outer handler
                // tries once more to put the old folder back.
                fs::rename(aside, recovery);
                movedAside = false;
            }
            throw;
        }
        committed = true;
        removeQuietly(aside);
        return {.directoryPath = recovery.string(),
                .productImageCount = run.productImages,
                .receiptFileCount = run.receiptFiles};
    } catch (...) {
        // Does nothing after a commit, since the staging folder then bears its final name.
        removeQuietly(staging);
        if (committed) {
            removeQuietly(aside);
        } else if (movedAside && existsNoFollow(aside) && !existsNoFollow(recovery)) {
            std::error_code ignored;
            fs::rename(aside, recovery, ignored);
        }
        throw;
    }
}

// Only an absent folder gives nullopt; one that is present but damaged throws.
std::optional<DesktopRecoveryAssetsSummary> Service::inspectForBackup(const fs::path& backupPath) const {
    const fs::path recovery = backup_files::recoveryFolderFor(backupPath);
    if (!existsNoFollow(recovery)) return std::nullopt;
    return _inspectDirectory(backupPath, recovery);
}

JsonMap Service::_readManifest(const fs::path& folder) {
    const fs::path path = folder / kManifestName;
    std::error_code ec;
    // A failed file_size returns the largest unsigned value, which turns into -1 in the cast and
    // passes the limit test, so ec has to be tested last. The limit also bounds what is read into
    // memory below.
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular ||
        static_cast<std::int64_t>(fs::file_size(path, ec)) > kMaxManifestBytes || ec) {
        refuse("The recovery asset manifest is missing or invalid.");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse("The recovery asset manifest is missing or invalid.");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    JsonMap manifest;
    try {
        manifest = json::parse(text);
    } catch (const FormatException&) {
        refuse("The recovery asset manifest is invalid JSON.");
    }
    if (!manifest.is_object()) refuse("The recovery asset manifest is invalid.");
    return manifest;
}

// Turns the untyped list into entries whose fields have all been checked, so _inspectDirectory can
// build file paths from them.
std::vector<RecoveryAssetEntry> Service::_manifestEntries(const JsonMap& manifest) {
    const auto list = manifest.find("entries");
    if (list == manifest.end() || !list->is_array() || static_cast<std::int64_t>(list->size()) > kMaxFiles) {
        refuse("The recovery asset file list is invalid.");
    }
    std::vector<RecoveryAssetEntry> entries;
    std::set<std::string> seen;
    for (const JsonMap& element : *list) {
        if (!element.is_object()) refuse("A recovery asset entry is invalid.");
        // A missing or non-integer size becomes -1, which the range check below refuses.
        RecoveryAssetEntry entry{.category = textOf(element, "category"),
                                 .relativePath = _validateRelativePath(textOf(element, "relativePath")),
                                 .sha256 = textOf(element, "sha256"),
                                 .sizeBytes = integerOf(element, "sizeBytes").value_or(-1)};
        // Upper-case checksums are accepted by lowering them first. The unsigned char parameter
        // matters because tolower is undefined for negative values.
        std::transform(entry.sha256.begin(), entry.sha256.end(), entry.sha256.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.category != kProductImages && entry.category != kReceiptArchive) {
            refuse("A recovery asset category is invalid.");
        }
        if (!isLowerHex64(entry.sha256) || entry.sizeBytes < 0 || entry.sizeBytes > kMaxFileBytes) {
            refuse("A recovery asset checksum or size is invalid.");
        }
        // The category is part of the key, so the same relative path may occur once under each
        // category. A repeated entry would count one file twice in the totals.
        if (!seen.insert(entry.category + "/" + entry.relativePath).second) {
            refuse("The recovery asset manifest contains duplicate paths.");
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Runs the cheap checks first: version and database size come before the database is hashed, and
// each asset's type and size before its contents are read.
DesktopRecoveryAssetsSummary Service::_inspectDirectory(const fs::path& backupPath, const fs::path& folder) const {
    std::error_code ec;
    if (!fs::is_regular_file(backupPath, ec)) refuse("The recovery database is missing.");
    const JsonMap manifest = _readManifest(folder);
    if (integerOf(manifest, "manifestVersion") != 1) refuse("The recovery asset manifest version is not supported.");
    const std::optional<std::int64_t> databaseSize = integerOf(manifest, "databaseSizeBytes");
    if (!databaseSize || *databaseSize <= 0 || *databaseSize != static_cast<std::int64_t>(fs::file_size(backupPath))) {
        refuse("The recovery assets do not match the database backup size.");
    }
    const std::string databaseSha = textOf(manifest, "databaseSha256");
    if (databaseSha.empty() || databaseSha != _sha256File(backupPath)) {
        refuse("The recovery assets do not match this database backup.");
    }
    const std::vector<RecoveryAssetEntry> entries = _manifestEntries(manifest);
    std::int64_t total = 0;
    int productImages = 0;
    int receiptFiles = 0;
    for (const RecoveryAssetEntry& entry : entries) {
        const fs::path file = folder / entry.category / entry.relativePath;
        // The status is taken without following links, so a link to a matching file is refused
        // too.
        if (fs::symlink_status(file, ec).type() != fs::file_type::regular ||
            static_cast<std::int64_t>(fs::file_size(file, ec)) != entry.sizeBytes || ec) {
            refuse("A recovery asset is missing, linked, or incomplete.");
        }
        if (_sha256File(file) != entry.sha256) refuse("A recovery asset checksum does not match.");
        total += entry.sizeBytes;
        // Tested after each addition; with every size already capped, the sum stays far below the
        // 64-bit limit.
        if (total > kMaxTotalBytes) refuse("Recovery assets exceed the supported total size.");
        (entry.category == kProductImages ? productImages : receiptFiles) += 1;
    }
    if (integerOf(manifest, "productImageCount") != productImages ||
        integerOf(manifest, "receiptFileCount") != receiptFiles || integerOf(manifest, "totalBytes") != total) {
        refuse("Recovery asset manifest totals do not match the files.");
    }
    // The loop above proved that listed files exist; this proves that nothing else does.
    _verifyOnlyManifestedFiles(entries, folder);
    return {.directoryPath = folder.string(), .productImageCount = productImages, .receiptFileCount = receiptFiles};
}

// Starts from the set of expected paths and strikes out each file found. A file that strikes
// nothing is unlisted, and a path left at the end was not found.
void Service::_verifyOnlyManifestedFiles(const std::vector<RecoveryAssetEntry>& entries, const fs::path& folder) {
    std::set<std::string> expected{kManifestName};
    for (const RecoveryAssetEntry& entry : entries) expected.insert(entry.category + "/" + entry.relativePath);
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // Must come before the directory test, which follows links and would let a linked folder
        // through as an ordinary one.
        if (it->is_symlink()) refuse("Recovery assets cannot contain symbolic links.");
        // Folders are not listed in the manifest, so an empty one is accepted.
        if (it->is_directory()) continue;
        if (expected.erase(_safeRelativePath(folder, it->path())) == 0) {
            refuse("The recovery folder contains an unlisted file.");
        }
    }
    if (!expected.empty()) refuse("A recovery manifest file entry is missing.");
}

}  // namespace pos
