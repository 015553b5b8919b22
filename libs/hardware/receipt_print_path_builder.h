#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/value_objects/date_time.h"

namespace pos {

struct ReceiptPrintPathResult {
    std::filesystem::path path;  // the archive file of this print, not yet written
};

// Longest part of an archive file name between "receipt_" and ".txt", so names stay within Windows path limits.
inline constexpr std::size_t kReceiptArchiveNameLimit = 60;
// Longest reprint suffix kept in an archive file name.
inline constexpr std::size_t kReceiptArchiveSuffixLimit = 28;

// Names the text archive of every receipt printed or saved from the preview:
// "receipt_" + receipt number + "_" + sale tag + ["_" + suffix] + ".txt".
// The receipt number is shown and printed but two sales of a day can share it, so the sale tag (8 hex digits of the
// SHA-256 of the sale id) keeps each sale's archive apart, and a name already on disk gets "_2", "_3"... so that
// no print replaces an earlier archive.
class ReceiptPrintPathBuilder {
public:
    explicit ReceiptPrintPathBuilder(const Clock& clock = SystemClock::instance());

    // Creates the folder with its parents when missing; throws std::filesystem::filesystem_error when it cannot.
    ReceiptPrintPathResult build(const std::optional<std::string>& receiptArchiveSuffix,
                                 const std::filesystem::path& receiptDirectory, std::string_view receiptNumber,
                                 const std::optional<std::string>& saleId) const;

private:
    std::string baseName(std::string_view receiptNumber, const std::optional<std::string>& saleId) const;

    const Clock& _clock;
};

// A safe file name part: reserved characters and control characters (DEL and C1 included) as "_", runs of white
// space as "_", runs of "_" as one, no leading or trailing space, dot or "_", and "receipt" for a Windows device
// name (CON, nul.txt, LPT1...). Ill-formed UTF-8 becomes U+FFFD, so the result is always valid UTF-8. May be empty.
std::string sanitizeReceiptFileName(std::string_view name);
// The first 8 hex digits of the SHA-256 of the sale id.
std::string receiptArchiveSaleTag(std::string_view saleId);

}  // namespace pos
