/*
 * Turns the hand-off's parameter file into a HandoffParameters, or throws without returning a
 * partly filled one. The file's digest is compared first, then the JSON is parsed, each field is
 * fetched by a helper that insists on its type, and the two versions are checked last.
 */
#include "update_handoff/handoff_parameters.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "platform/atomic_file.h"
#include "platform/file_digest.h"
#include "self_update/release_manifest.h"

namespace pos {

namespace {

// An absent key and a value of another type give the same message, which names the key. An empty
// string is accepted.
std::string textOf(const JsonMap& map, const char* key) {
    const auto found = map.find(key);
    if (found == map.end() || !found->is_string()) {
        throw std::runtime_error(std::string("Updater handoff parameter is missing: ") + key);
    }
    return found->get<std::string>();
}

// Accepts whole JSON numbers only: 90 passes, while 90.0 and "90" throw.
std::int64_t integer(const JsonMap& map, const char* key) {
    const auto found = map.find(key);
    if (found == map.end() || !found->is_number_integer()) {
        throw std::runtime_error(std::string("Updater handoff parameter is missing: ") + key);
    }
    return found->get<std::int64_t>();
}

}  // namespace

HandoffParameters HandoffParameters::read(const std::filesystem::path& file, const std::string& expectedSha256) {
    // The expected digest is lower-cased, so it may be passed in capitals. This comes before
    // parsing, so a file with another digest is rejected before its contents are interpreted.
    if (platform::sha256FileHex(file) != text::asciiLower(expectedSha256)) {
        throw std::runtime_error("Updater handoff parameters SHA-256 verification failed.");
    }
    // A file that yields no content becomes empty text, which is not valid JSON, so the parse
    // throws.
    const JsonMap map = json::parse(platform::readWholeFile(file).value_or(""));
    HandoffParameters p;
    p.installerPath = textOf(map, "installerPath");
    p.installerSha256 = textOf(map, "installerSha256");
    p.installerSize = integer(map, "installerSize");
    p.exePath = textOf(map, "exePath");
    p.installDir = textOf(map, "installDir");
    p.dataDir = textOf(map, "dataDir");
    p.fromVersion = textOf(map, "fromVersion");
    p.toVersion = textOf(map, "toVersion");
    p.releaseId = textOf(map, "releaseId");
    p.transactionId = textOf(map, "transactionId");
    p.backupPath = textOf(map, "backupPath");
    p.backupSha256 = textOf(map, "backupSha256");
    p.statusPath = textOf(map, "statusPath");
    p.rollbackDir = textOf(map, "rollbackDir");
    p.rollbackManifest = textOf(map, "rollbackManifest");
    p.userDataManifest = textOf(map, "userDataManifest");
    p.handoffLog = textOf(map, "handoffLog");
    p.signerThumbprint = textOf(map, "signerThumbprint");
    p.timestampSignerThumbprint = textOf(map, "timestampSignerThumbprint");
    p.recoveryTask = textOf(map, "recoveryTask");
    p.processId = integer(map, "processId");
    // Both waits are required keys, so the struct's defaults of 90 and 180 seconds do not survive
    // a successful read.
    p.processWait = std::chrono::seconds(integer(map, "processWaitSeconds"));
    p.healthWait = std::chrono::seconds(integer(map, "healthWaitSeconds"));
    // A version names a folder: nothing but a plain version may reach a path.
    if (!isSemanticVersion(p.toVersion) || !isSemanticVersion(p.fromVersion)) {
        throw std::runtime_error("Updater handoff versions are invalid.");
    }
    return p;
}

}  // namespace pos
