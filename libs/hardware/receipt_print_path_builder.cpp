#include "hardware/receipt_print_path_builder.h"

#include <cstdio>

#include "core_domain/crypto.h"
#include "core_domain/text.h"

namespace pos {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxArchiveCopies = 10'000;
constexpr std::size_t kShortestKeptNumber = 8;

bool isReservedFileCharacter(char32_t c) {
    switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '/':
        case '\\':
        case '|':
        case '?':
        case '*':
            return true;
        default:
            // C0 and C1 controls and DEL; an ill-formed byte sequence arrives as U+FFFD and is kept as that.
            return c < 0x20 || (c >= 0x7F && c < 0xA0);
    }
}

bool isEdgeCharacter(char c) { return c == ' ' || c == '.' || c == '_'; }

// CON, PRN, AUX, NUL, COM1-9 or LPT1-9 before the first dot, in any letter case. (No std::regex: it recurses per
// character and a long receipt number would overflow the stack.)
bool isWindowsDeviceName(std::string_view name) {
    const std::string stem = text::asciiUpper(name.substr(0, name.find('.')));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    const bool numbered = stem.size() == 4 && (text::startsWith(stem, "COM") || text::startsWith(stem, "LPT"));
    return numbered && stem[3] >= '1' && stem[3] <= '9';
}

std::string digitsPadded(std::int64_t value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(value));
    return buffer;
}

}  // namespace

std::string sanitizeReceiptFileName(std::string_view name) {
    std::string out;
    // Written from the decoded code points, never the input's bytes: a stray lead byte must not carry a "/" or a
    // NUL along into the name.
    for (std::size_t i = 0; i < name.size();) {
        const char32_t c = text::nextCodePoint(name, i);
        if (isReservedFileCharacter(c) || text::isUnicodeWhiteSpace(c) || c == '_') {
            if (out.empty() || out.back() != '_') out += '_';
        } else {
            text::appendUtf8(out, c);
        }
    }
    std::size_t first = 0;
    while (first < out.size() && isEdgeCharacter(out[first])) ++first;
    std::size_t last = out.size();
    while (last > first && isEdgeCharacter(out[last - 1])) --last;
    out = out.substr(first, last - first);
    return isWindowsDeviceName(out) ? "receipt" : out;
}

std::string receiptArchiveSaleTag(std::string_view saleId) { return crypto::sha256Hex(saleId).substr(0, 8); }

ReceiptPrintPathBuilder::ReceiptPrintPathBuilder(const Clock& clock) : _clock(clock) {}

std::string ReceiptPrintPathBuilder::baseName(std::string_view receiptNumber,
                                              const std::optional<std::string>& saleId) const {
    std::string base = sanitizeReceiptFileName(text::trim(receiptNumber));
    if (!base.empty()) return base;
    // No usable number: the day, the clock's microseconds and a hash of the sale id keep the name apart.
    const DateTime now = _clock.nowUtc();
    const auto fields = now.fields();
    const std::string digest = crypto::sha256(saleId.value_or(""));
    std::uint64_t hash = 0;
    for (int i = 0; i < 8; ++i) hash = (hash << 8) | static_cast<unsigned char>(digest[i]);
    return digitsPadded(fields.year, 4) + digitsPadded(fields.month, 2) + digitsPadded(fields.day, 2) + "_" +
           digitsPadded(now.microsecondsSinceEpoch() % 1'000'000, 6) + "_" + text::asciiUpper(text::toBase36(hash));
}

ReceiptPrintPathResult ReceiptPrintPathBuilder::build(const std::optional<std::string>& receiptArchiveSuffix,
                                                      const fs::path& receiptDirectory, std::string_view receiptNumber,
                                                      const std::optional<std::string>& saleId) const {
    fs::create_directories(receiptDirectory);
    const std::string base = baseName(receiptNumber, saleId);
    const std::string tag = text::isBlankOrNull(saleId) ? "" : "_" + receiptArchiveSaleTag(*saleId);
    const std::string suffix = text::truncateUtf16(
        sanitizeReceiptFileName(text::trim(receiptArchiveSuffix.value_or(""))), kReceiptArchiveSuffixLimit);
    const std::string suffixPart = suffix.empty() ? "" : "_" + suffix;

    for (int copy = 1; copy <= kMaxArchiveCopies; ++copy) {
        const std::string copyPart = copy == 1 ? "" : "_" + std::to_string(copy);
        const std::size_t fixed = text::utf16Length(tag) + text::utf16Length(suffixPart) + copyPart.size();
        const std::size_t room =
            std::max(kShortestKeptNumber, kReceiptArchiveNameLimit - std::min(fixed, kReceiptArchiveNameLimit));
        const fs::path path =
            receiptDirectory / ("receipt_" + text::truncateUtf16(base, room) + tag + suffixPart + copyPart + ".txt");
        if (!fs::exists(path)) return {path};
    }
    throw std::runtime_error("Too many archive copies of receipt " + base);
}

}  // namespace pos
