#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 text rules shared by every record check.
namespace pos::text {

// Removes leading and trailing Unicode white space (the set a JavaScript-style trim removes).
std::string trim(std::string_view s);
// The same, as a view into the text.
std::string_view trimmedView(std::string_view s);
bool isBlank(std::string_view s);
bool isBlankOrNull(const std::optional<std::string>& s);
// True when any character is Unicode white space (the set trim removes).
bool containsWhitespace(std::string_view s);
// Length in UTF-16 code units, the unit of every length limit.
std::size_t utf16Length(std::string_view s);
// The longest prefix of whole code points that fits in maxUnits UTF-16 code units (never splits a character).
std::string truncateUtf16(std::string_view s, std::size_t maxUnits);
// True when the text holds U+0000..U+001F or U+007F.
bool hasControlCharacters(std::string_view s);
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool containsIgnoreAsciiCase(std::string_view haystack, std::string_view needle);
// Trimmed text, or nullopt when null or blank.
std::optional<std::string> trimToNull(const std::optional<std::string>& s);
// Leading Unicode white space removed.
std::string trimStart(std::string_view s);
// One line: every run of CR, LF and TAB replaced by one blank, then trimmed.
std::string oneLine(std::string_view s);
// Trimmed, every run of Unicode white space one blank, ASCII lower-cased: the key under which names that differ
// only in spacing or letter case meet ("  Ama   MENSAH" and "ama mensah").
std::string nameKey(std::string_view s);
// Only the characters A-Z, a-z and 0-9 of the text, in order.
std::string keepAsciiAlnum(std::string_view s);
// A short, readable tail of an id: of its ASCII letters and digits upper-cased, the trailing run of digits when
// there is one, else all of them; then the last `length` characters, or left-padded with "0" to `length`.
std::string shortIdSuffix(std::string_view id, std::size_t length);
// Every run of characters outside A-Z, a-z and 0-9 replaced by one `replacement`; nothing trimmed.
std::string collapseNonAsciiAlnum(std::string_view s, char replacement = '_');
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
// Trimmed, ASCII lower-cased, and every character outside a-z and 0-9 dropped: the key of tolerant enum parsers.
std::string foldAlphanumeric(std::string_view s);
// ASCII lower-cased, every run of characters outside a-z and 0-9 replaced by one separator, no separator at
// either end; empty when nothing is left.
std::string asciiSlug(std::string_view s, char separator);
// The UTF-8 sequence that starts at byte i (i < s.size()): its length in bytes and whether it is well formed
// (no overlong form, no surrogate, nothing above U+10FFFF). An ill-formed one is its maximal subpart, the bytes
// that one U+FFFD stands for under Unicode's recommended practice: never empty, never past a byte that could
// start a sequence of its own.
struct Utf8Sequence {
    std::size_t length;
    bool valid;
};
Utf8Sequence utf8SequenceAt(std::string_view s, std::size_t i);
bool isValidUtf8(std::string_view s);
// Every ill-formed sequence replaced by U+FFFD; valid text comes back byte for byte.
std::string toValidUtf8(std::string_view s);
// The UTF-16 code units of the text; each ill-formed sequence is one U+FFFD.
std::u16string toUtf16(std::string_view s);
// Lower-case base 36 digits.
std::string toBase36(std::uint64_t value);
// The eight bytes of the text from `offset` as a big-endian integer, zeros past its end: two such integers order
// texts as their bytes do as far as those bytes go, so a sort settles most comparisons without the texts.
std::uint64_t bigEndianBytes(std::string_view s, std::size_t offset);
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
// The code point that starts at byte i, with i moved past it. An ill-formed sequence (its maximal subpart, as
// utf8SequenceAt gives it) decodes as one U+FFFD, so a stray lead byte never carries the next character along.
// Every decoding of this file (lengths, trimming, cutting) reads text this way.
char32_t nextCodePoint(std::string_view s, std::size_t& i);
// The UTF-8 form of a code point; a surrogate or a value above U+10FFFF is written as U+FFFD.
void appendUtf8(std::string& out, char32_t c);
// White space as trim() removes it, the byte-order mark included.
bool isUnicodeWhiteSpace(char32_t c);

}  // namespace pos::text
