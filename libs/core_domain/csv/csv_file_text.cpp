/*
 * Picks the encoding of a CSV file from its first bytes and returns UTF-8, throwing the same
 * message for whatever it cannot read.
 */
#include "core_domain/csv/csv_file_text.h"

#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos::csv {
namespace {

// Spreadsheet programs save "Unicode text" as UTF-16 after a byte-order mark; without one the order is a guess.
std::string utf16Text(std::string_view bytes, bool littleEndian) {
    // An even length is also what lets unitAt read its second byte without a check.
    if (bytes.size() % 2 != 0) throw FormatException(std::string(kNotUtf8FileMessage));
    std::string out;
    out.reserve(bytes.size());
    const auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(littleEndian ? first | (second << 8) : (first << 8) | second);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        // A low surrogate is valid only after a high one, and the pair step below has already
        // skipped those.
        if (unit >= 0xDC00 && unit <= 0xDFFF) throw FormatException(std::string(kNotUtf8FileMessage));
        if (unit < 0xD800 || unit > 0xDBFF) {
            text::appendUtf8(out, unit);
            continue;
        }
        if (i + 2 >= bytes.size()) throw FormatException(std::string(kNotUtf8FileMessage));
        const char32_t low = unitAt(i + 2);
        if (low < 0xDC00 || low > 0xDFFF) throw FormatException(std::string(kNotUtf8FileMessage));
        // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        text::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
    }
    return out;
}

}  // namespace

std::string csvFileText(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return utf16Text(bytes.substr(2), true);
    if (bytes.starts_with("\xFE\xFF")) return utf16Text(bytes.substr(2), false);
    // Without a UTF-16 mark only valid UTF-8 passes, so bytes in another encoding are refused
    // instead of imported garbled.
    if (!text::isValidUtf8(bytes)) throw FormatException(std::string(kNotUtf8FileMessage));
    return std::string(bytes);
}

}  // namespace pos::csv
