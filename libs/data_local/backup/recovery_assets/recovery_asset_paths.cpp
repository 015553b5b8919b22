/*
 * Reduces file paths to slash-separated relative ones whose text cannot climb out of a managed
 * folder, and throws DesktopRecoveryAssetsException for the rest. A given path is trimmed, has its
 * backslashes turned round, and is then split and checked piece by piece; a file on disk first has
 * its root cut off and then takes the same route. The remaining helpers hash a file, build a
 * second name for a receipt whose own name is taken, and delete the files a failed restore had put
 * in place.
 */
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/text.h"
#include "data_local/backup/recovery_assets/desktop_recovery_assets_service.h"
#include "platform/file_digest.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void unsafePath() { throw DesktopRecoveryAssetsException("A recovery asset path is unsafe."); }

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// con, prn, aux, nul, com1-9 and lpt1-9, alone or before a dot, in any letter case.
bool isReservedDeviceName(std::string_view segment) {
    // Cuts at the first dot, so "NUL.tar.gz" is tested as "nul"; without a dot the whole segment
    // is tested.
    const std::string lower = asciiLower(segment.substr(0, segment.find('.')));
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
    return lower.size() == 4 && (lower.rfind("com", 0) == 0 || lower.rfind("lpt", 0) == 0) && lower[3] >= '1' &&
           lower[3] <= '9';
}

bool isUnsafeSegment(std::string_view segment) {
    if (segment.empty() || segment == "." || segment == "..") return true;
    if (segment.find(':') != std::string_view::npos) return true;
    // Windows drops trailing dots and spaces, so "a.txt." would land on "a.txt" and two different
    // paths could mean one file.
    if (segment.back() == '.' || segment.back() == ' ') return true;
    // The unsigned type matters: as signed chars, UTF-8 bytes above 127 would be negative, count
    // as below 32 and be refused.
    for (unsigned char c : segment) {
        if (c < 32 || c == 127) return true;
    }
    return isReservedDeviceName(segment);
}

std::string slashed(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace

std::string DesktopRecoveryAssetsService::_validateRelativePath(const std::string& path) {
    const std::string normalized = slashed(text::trim(path));
    if (normalized.empty() || normalized.front() == '/') unsafePath();
    if (normalized.size() >= 2 && std::isalpha(static_cast<unsigned char>(normalized[0])) && normalized[1] == ':') {
        unsafePath();
    }
    std::vector<std::string> segments;
    std::size_t start = 0;
    // Both "a//b" and "a/" produce an empty segment and are refused rather than tidied up.
    while (true) {
        const std::size_t slash = normalized.find('/', start);
        const std::string segment = normalized.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (isUnsafeSegment(segment)) unsafePath();
        segments.push_back(segment);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string joined;
    for (const std::string& segment : segments) joined += (joined.empty() ? "" : "/") + segment;
    return joined;
}

std::string DesktopRecoveryAssetsService::_safeRelativePath(const fs::path& root, const fs::path& file) {
    std::string rootText = slashed(fs::absolute(root).string());
    // The closing slash keeps "/data/img2/x" from passing as a file under "/data/img".
    if (rootText.empty() || rootText.back() != '/') rootText += '/';
    const std::string fileText = slashed(fs::absolute(file).string());
    if (fileText.compare(0, rootText.size(), rootText) != 0) {
        throw DesktopRecoveryAssetsException("A recovery asset is outside its managed directory.");
    }
    // A real file's name is taken as it is: trimming "x " to "x" would copy it under another name.
    const std::string relative = fileText.substr(rootText.size());
    if (text::trim(relative) != relative) unsafePath();
    // A ".." that survived fs::absolute can still follow a matching root prefix; the segment check
    // refuses it here.
    return _validateRelativePath(relative);
}

std::string DesktopRecoveryAssetsService::_sha256File(const fs::path& file) {
    std::string digest = platform::sha256FileHex(file);
    if (digest.empty()) throw DesktopRecoveryAssetsException("A recovery asset checksum could not be calculated.");
    return digest;
}

// "r.pdf" with a digest starting abcdef012345 becomes "r_recovered_abcdef012345.pdf" in the same
// folder. A leading dot does not start an extension, so ".note" gets the suffix at its end.
fs::path DesktopRecoveryAssetsService::_conflictSafeReceiptPath(const fs::path& file, const std::string& sha256) {
    std::string name = file.filename().string();
    if (name.empty()) name = "receipt";
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    return file.parent_path() / (stem + "_recovered_" + sha256.substr(0, 12) + extension);
}

// Deletes newest first and ignores errors, so one file that cannot be removed does not keep the
// others in place.
void DesktopRecoveryAssetsRestore::rollbackCreatedFiles() const {
    for (auto it = createdFiles.rbegin(); it != createdFiles.rend(); ++it) {
        std::error_code ignored;
        fs::remove(*it, ignored);
    }
}

}  // namespace pos
