// UTF-8 decoding on any bytes: code point by code point it agrees with the repaired text, lengths agree with the
// UTF-16 form, and cutting keeps a prefix of whole code points.
#include <string>

#include "core_domain/text.h"
#include "fuzz_check.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    std::string encoded;
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t before = i;
        const char32_t c = text::nextCodePoint(text, i);
        FUZZ_CHECK(i > before && i - before <= 4);
        FUZZ_CHECK(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
        // A byte below 0x80 is always a character of its own, never part of another.
        for (std::size_t k = before + 1; k < i; ++k) FUZZ_CHECK(static_cast<unsigned char>(text[k]) >= 0x80);
        text::appendUtf8(encoded, c);
        units += c > 0xFFFF ? 2 : 1;
    }
    FUZZ_CHECK(encoded == text::toValidUtf8(text));
    FUZZ_CHECK(units == text::utf16Length(text));
    FUZZ_CHECK(units == text::toUtf16(text).size());
    const std::size_t limit = size == 0 ? 0 : data[0] % 16;
    const std::string cut = text::truncateUtf16(text, limit);
    FUZZ_CHECK(text.substr(0, cut.size()) == cut);
    FUZZ_CHECK(text::utf16Length(cut) <= limit);
    return 0;
}
