/*
 * Measures, trims, cuts, folds and re-encodes UTF-8 text. utf8SequenceAt() decides where a
 * sequence ends and whether it is well formed; decodeAt() turns that into a code point and carries
 * the trimming, the UTF-16 lengths and the cutting, so that they agree on broken input. The ASCII
 * helpers work byte by byte instead, which suits UTF-8 because each byte of a multi-byte character
 * is 0x80 or above and cannot be mistaken for an ASCII letter, digit or control.
 */
#include "core_domain/text.h"

#include <algorithm>

namespace pos::text {
namespace {

// Decodes one code point at i and advances i past it; an ill-formed sequence is one U+FFFD, so a stray lead byte
// never swallows the character after it.
char32_t decodeAt(std::string_view s, std::size_t& i) {
    // The caller must ensure i < s.size(). Each path below moves i by at least one byte, which is
    // what ends the loops built on this function.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        i += 1;
        return b0;
    }
    const Utf8Sequence seq = utf8SequenceAt(s, i);
    if (!seq.valid) {
        i += seq.length;
        return kReplacementCharacter;
    }
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
    char32_t c = b0 & (0x7F >> seq.length);
    for (std::size_t k = 1; k < seq.length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += seq.length;
    return c;
}

bool isUnicodeSpace(char32_t c) {
    // These are code points, not bytes: 0x85 and 0xA0 also occur as continuation bytes inside
    // other characters, so the text must be decoded before it is tested here.
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::size_t leadingSpaceEnd(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        // Decoding moves a copy of the position, so the first character that is not a space stays
        // outside the skipped part. For a wholly blank text the result is s.size().
        std::size_t next = start;
        if (!isUnicodeSpace(decodeAt(s, next))) break;
        start = next;
    }
    return start;
}

bool isAsciiNonSpace(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x80 test without
    // this cast.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && b != ' ' && (b < 0x09 || b > 0x0D);
}

}  // namespace

// The result points into the caller's text and must not outlive it.
std::string_view trimmedView(std::string_view s) {
    // Most cells start and end with a plain ASCII character; every other white space is multi-byte.
    if (s.empty() || (isAsciiNonSpace(s.front()) && isAsciiNonSpace(s.back()))) return s;
    const std::size_t start = leadingSpaceEnd(s);
    std::size_t end = start;
    std::size_t i = start;
    while (i < s.size()) {
        const char32_t c = decodeAt(s, i);
        // Scanning forward avoids decoding UTF-8 backwards: end moves past each character that is
        // not a space, so inner spaces count only once something follows them. For " a b " end
        // goes from 2 to 4 and the view is "a b"; for a blank text end stays at start and the view
        // is empty.
        if (!isUnicodeSpace(c)) end = i;
    }
    return s.substr(start, end - start);
}

std::string trim(std::string_view s) { return std::string(trimmedView(s)); }

bool isBlank(std::string_view s) {
    // A text that starts with a plain ASCII character is not blank, which needs no trimmed copy to tell.
    if (!s.empty() && isAsciiNonSpace(s.front())) return false;
    return trim(s).empty();
}
bool isBlankOrNull(const std::optional<std::string>& s) { return !s || isBlank(*s); }

bool containsWhitespace(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (isUnicodeSpace(decodeAt(s, i))) return true;
    }
    return false;
}

std::size_t utf16Length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) n += decodeAt(s, i) > 0xFFFF ? 2 : 1;
    return n;
}

std::string truncateUtf16(std::string_view s, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        const std::size_t width = decodeAt(s, next) > 0xFFFF ? 2 : 1;
        // Stops at the first character that does not fit, even if a narrower one after it would.
        // The prefix is cut from the original bytes, so ill-formed sequences are kept as they are.
        if (units + width > maxUnits) break;
        units += width;
        i = next;
    }
    return std::string(s.substr(0, i));
}

bool hasControlCharacters(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) { return asciiLower(a) == asciiLower(b); }

bool containsIgnoreAsciiCase(std::string_view haystack, std::string_view needle) {
    // An empty needle is found in any text, since find() then returns 0.
    return asciiLower(haystack).find(asciiLower(needle)) != std::string::npos;
}

std::optional<std::string> trimToNull(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    auto t = trim(*s);
    if (t.empty()) return std::nullopt;
    return t;
}

std::string trimStart(std::string_view s) { return std::string(s.substr(leadingSpaceEnd(s))); }

std::string oneLine(std::string_view s) {
    std::string out;
    bool inBreak = false;
    for (const char c : s) {
        if (c == '\r' || c == '\n' || c == '\t') {
            // Only the first break of a run writes a blank. Blanks next to the run are kept, so "a
            // \n b" comes out with three of them.
            if (!inBreak) out += ' ';
            inBreak = true;
        } else {
            out += c;
            inBreak = false;
        }
    }
    return trim(out);
}

std::string nameKey(std::string_view s) {
    // Trimming first means that the loop below cannot put a blank at either end of the key.
    const std::string trimmed = trim(s);
    std::string out;
    out.reserve(trimmed.size());
    bool inSpace = false;
    for (std::size_t i = 0; i < trimmed.size();) {
        const std::size_t start = i;
        if (isUnicodeSpace(decodeAt(trimmed, i))) {
            if (!inSpace) out += ' ';
            inSpace = true;
        } else {
            // Copies the original bytes rather than the decoded character, so an ill-formed
            // sequence stays in the key unchanged.
            out.append(trimmed, start, i - start);
            inSpace = false;
        }
    }
    return asciiLower(out);
}

std::string keepAsciiAlnum(std::string_view s) {
    std::string out;
    for (char c : s) if (isAsciiAlnum(c)) out += c;
    return out;
}

std::string shortIdSuffix(std::string_view id, std::size_t length) {
    const std::string clean = asciiUpper(keepAsciiAlnum(id));
    // Walks back over the trailing digits. For "shift-20240301123456" clean is SHIFT20240301123456
    // and digitsStart ends at 5, so the tail is the 14 digits and its last four are 3456.
    std::size_t digitsStart = clean.size();
    while (digitsStart > 0 && clean[digitsStart - 1] >= '0' && clean[digitsStart - 1] <= '9') --digitsStart;
    // Both branches are views into clean, which therefore has to live until the result is copied
    // out. With no trailing digit the tail is all of clean.
    const std::string_view tail = digitsStart < clean.size() ? std::string_view(clean).substr(digitsStart) : clean;
    if (tail.size() >= length) return std::string(tail.substr(tail.size() - length));
    return std::string(length - tail.size(), '0') + std::string(tail);
}

std::string collapseNonAsciiAlnum(std::string_view s, char replacement) {
    std::string out;
    bool inRun = false;
    for (char c : s) {
        if (isAsciiAlnum(c)) {
            out += c;
            inRun = false;
        } else if (!inRun) {
            // Written at the start of a run, so runs at either end of the text leave a replacement
            // too. An accented letter of two bytes gives one replacement, not two.
            out += replacement;
            inRun = true;
        }
    }
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
    // The size test comes first because the subtraction is unsigned and would wrap around for a
    // text shorter than the suffix.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string foldAlphanumeric(std::string_view s) {
    std::string out;
    for (char c : asciiLower(trim(s))) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

std::string asciiSlug(std::string_view s, char separator) {
    std::string out;
    bool pendingSeparator = false;
    for (char c : asciiLower(s)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            // The separator is held back until another kept character arrives, so a trailing run
            // never writes one, and the empty() test drops a leading one. "--Branch__Accra Main!"
            // gives "branch-accra-main" for '-'.
            if (pendingSeparator && !out.empty()) out += separator;
            pendingSeparator = false;
            out += c;
        } else {
            pendingSeparator = true;
        }
    }
    return out;
}

Utf8Sequence utf8SequenceAt(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {1, true};
    std::size_t need = 0;
    // Only the second byte has a narrower range, and that is enough to rule out overlong forms,
    // surrogates and values above U+10FFFF in longer sequences.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte; later bytes are always 80..BF
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) low = 0xA0;   // overlong
        if (b0 == 0xED) high = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) low = 0x90;   // overlong
        if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        // A continuation byte on its own, C0 and C1, which could only start overlong forms, and F5
        // to FF, which would exceed U+10FFFF, each stand alone as one broken byte.
        return {1, false};
    }
    std::size_t length = 1;
    for (std::size_t k = 0; k < need; ++k, ++length) {
        // A text that ends inside a sequence reports the bytes it has: "\xE2\x82" gives length 2,
        // not valid.
        if (i + length >= s.size()) return {length, false};
        const auto b = static_cast<unsigned char>(s[i + length]);
        const bool fits = k == 0 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        // The byte that does not fit is left out of length, so it is read afresh as a possible
        // start. In ED A0 80 the A0 is above the 0x9F limit, so all three bytes fail one at a time
        // and give three replacements.
        if (!fits) return {length, false};
    }
    return {length, true};
}

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Sequence seq = utf8SequenceAt(s, i);
        if (!seq.valid) return false;
        i += seq.length;
    }
    return true;
}

std::string toValidUtf8(std::string_view s) {
    if (isValidUtf8(s)) return std::string(s);
    std::string out;
    // Only a starting size: a broken single byte grows to the three bytes of U+FFFD, so the result
    // can still become longer.
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Sequence seq = utf8SequenceAt(s, i);
        if (seq.valid) {
            out.append(s.substr(i, seq.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += seq.length;
    }
    return out;
}

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    // Enough for any input, since no sequence gives more UTF-16 units than it has bytes; four
    // bytes give two units.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = decodeAt(s, i);
        if (c > 0xFFFF) {
            // For U+1F600 the offset is 0xF600: its upper bits 0x3D give D83D and its lower ten
            // bits 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string toBase36(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    // The body runs once before the test, so 0 gives "0" and not an empty text.
    do {
        // Digits come out lowest first, hence the insert at the front: 1297 builds "1", "01",
        // "101".
        out.insert(out.begin(), kDigits[value % 36]);
        value /= 36;
    } while (value != 0);
    return out;
}

char32_t nextCodePoint(std::string_view s, std::size_t& i) { return decodeAt(s, i); }

void appendUtf8(std::string& out, char32_t c) {
    // Replaced before the size is chosen, so the branches below see only values that have a valid
    // UTF-8 form.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC is written here as E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isUnicodeWhiteSpace(char32_t c) { return isUnicodeSpace(c); }

std::uint64_t bigEndianBytes(std::string_view s, std::size_t offset) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t at = offset + i;
        // "ab" from offset 0 gives 0x6162000000000000. Padding looks the same as real zero bytes,
        // so equal values do not prove equal texts and a caller still has to compare the texts
        // themselves.
        value = (value << 8) | (at < s.size() ? static_cast<unsigned char>(s[at]) : 0u);
    }
    return value;
}

}  // namespace pos::text
