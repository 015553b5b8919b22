/*
 * Compares an unpacked release folder with the bundle manifest stored inside it. The outer
 * function turns exceptions into text, while the inner check reads the manifest, lists the files
 * on disk and crosses off each declared entry. Whatever is left in that list at the end was never
 * declared and fails the release.
 */
#include "self_update/release_bundle.h"

#include <algorithm>
#include <map>
#include <regex>
#include <vector>

#include "core_domain/bounded_regex.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "platform/atomic_file.h"
#include "platform/file_digest.h"
#include "self_update/update_state.h"

namespace pos {

namespace fs = std::filesystem;

// Looks at whole segments: "a/../b" is refused while "a..b" passes. Empty and "." segments pass
// here, but an entry using them finds no match in check, because paths listed from disk never
// contain them.
bool isSafeRelativePath(std::string_view path) {
    if (text::isBlank(path) || path.find('\\') != std::string_view::npos || path.front() == '/') return false;
    std::size_t start = 0;
    // The bound includes path.size() because a trailing slash leaves start exactly there; substr
    // then gives an empty segment and the loop ends.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

namespace {

// Not derived from std::exception, so releaseBundleProblem can return its message as it stands,
// without the prefix it puts before other errors.
struct Problem {
    std::string message;
};

// Every regular file below the folder by relative path; a link anywhere is refused.
std::map<std::string, fs::path> listReleaseFiles(const fs::path& folder) {
    std::map<std::string, fs::path> files;
    // Resolving the folder first means links in the path leading to it are accepted; the refusal
    // below concerns entries inside it. A folder that does not exist throws here.
    const fs::path root = fs::canonical(folder);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // symlink_status describes the link itself; status would follow it and hide that it is
        // one.
        const fs::file_status status = it->symlink_status();
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (fs::is_symlink(status)) throw Problem{"Symbolic link is not allowed in protected trees: " + relative};
        if (fs::is_regular_file(status)) files.emplace(relative, it->path());
    }
    return files;
}

std::optional<std::string> check(const fs::path& releaseFolder, std::string_view version,
                                 std::string_view executableName) {
    const fs::path bundlePath = releaseFolder / update_state::kReleaseBundleFileName;
    // Done before file_size, which follows links. A missing file gives a not-found status instead
    // of an exception, so it gets the message of its own below.
    const fs::file_status status = fs::symlink_status(bundlePath);
    if (fs::is_symlink(status)) return "Installed release bundle manifest is a symbolic link.";
    if (!fs::is_regular_file(status)) return "Installed release bundle manifest is missing.";
    const auto size = static_cast<std::int64_t>(fs::file_size(bundlePath));
    // Checking the size before reading keeps an oversized file out of memory; the limit itself is
    // still accepted.
    if (size < 1 || size > kMaxReleaseBundleManifestBytes) {
        return "Installed release bundle manifest exceeds the supported size.";
    }
    auto bytes = platform::readWholeFile(bundlePath);
    if (!bytes) return "Installed release bundle manifest is missing.";
    // Drops a UTF-8 byte order mark so that parsing starts at the JSON text.
    if (bytes->starts_with("\xEF\xBB\xBF")) bytes->erase(0, 3);
    JsonMap bundle;
    try {
        bundle = json::parse(*bytes);
    } catch (const std::exception&) {
        return "Installed release bundle manifest is not valid JSON.";
    }
    // The object test comes first because value() throws on other JSON types. A missing
    // schemaVersion becomes null, which differs from 1 and is refused here too.
    if (!bundle.is_object() || bundle.value("schemaVersion", JsonMap()) != JsonMap(1) ||
        update_state::textMember(bundle, "version") != std::string(version) || !bundle.contains("files") ||
        !bundle["files"].is_array()) {
        return "Installed release bundle version does not match the signed update.";
    }
    std::map<std::string, fs::path> actual = listReleaseFiles(releaseFolder);
    // The manifest cannot hold its own digest, so it is taken out of the comparison; otherwise it
    // would count as surplus.
    actual.erase(std::string(update_state::kReleaseBundleFileName));
    static const std::regex digestPattern("^[0-9a-f]{64}$");
    bool executableDeclared = false;
    for (const JsonMap& entry : bundle["files"]) {
        if (!entry.is_object()) return "Installed release bundle contains an unsafe path: (not an object)";
        const auto path = update_state::textMember(entry, "path");
        if (!path || !isSafeRelativePath(*path)) {
            return "Installed release bundle contains an unsafe path: " + path.value_or("");
        }
        const auto digest = update_state::textMember(entry, "sha256");
        const JsonMap sizeValue = entry.value("size", JsonMap());
        // A missing size reads as null and fails the integer test, so the get calls here and below
        // run on an integer.
        if (!sizeValue.is_number_integer() || sizeValue.get<std::int64_t>() < 0 || !digest ||
            !bounded_regex::matches(*digest, 64, digestPattern)) {
            return "Installed release file changed unexpectedly: " + *path;
        }
        const auto found = actual.find(*path);
        if (found == actual.end()) return "Installed release file is missing: " + *path;
        const fs::path file = found->second;
        // Crossing the entry off makes a second entry for the same path fail as missing. The path
        // is copied beforehand because erase invalidates the iterator.
        actual.erase(found);
        // The size is compared first, so a file of the wrong length is refused without being
        // hashed.
        if (static_cast<std::int64_t>(fs::file_size(file)) != sizeValue.get<std::int64_t>() ||
            platform::sha256FileHex(file) != *digest) {
            return "Installed release file changed unexpectedly: " + *path;
        }
        // Compares the full relative path: "bin/app" does not count as "app".
        if (*path == executableName) executableDeclared = true;
    }
    if (!actual.empty()) {
        std::string surplus;
        // The map is sorted, so the names come out in a stable order, for example "a.so,
        // lib/b.so".
        for (const auto& [path, file] : actual) surplus += (surplus.empty() ? "" : ", ") + path;
        return "Installed release contains unexpected application files: " + surplus;
    }
    if (!executableDeclared) return "Installed release bundle does not declare the executable.";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> releaseBundleProblem(const fs::path& releaseFolder, std::string_view version,
                                                std::string_view executableName) {
    // Filesystem errors, such as an unreadable directory or a file that vanishes during the check,
    // end up here and count as a failed check.
    try {
        return check(releaseFolder, version, executableName);
    } catch (const Problem& problem) {
        return problem.message;
    } catch (const std::exception& error) {
        return std::string("Release bundle check failed: ") + error.what();
    }
}

}  // namespace pos
