// Receipt text encoded for an ESC/POS printer, on any bytes: no control byte but LF, CR and tab reaches the
// printer, and every printable ASCII byte of the text is printed, in order (a stray lead byte once swallowed it).
#include <string>

#include "fuzz_check.h"
#include "hardware/esc_pos_code_page.h"

using namespace pos;

namespace {

// Whether every printable ASCII byte of `text` appears in `printed` in the same order.
bool keepsPrintableAscii(std::string_view text, std::string_view printed) {
    std::size_t at = 0;
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) continue;
        at = printed.find(c, at);
        if (at == std::string_view::npos) return false;
        ++at;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    for (const EscPosCodePage* page :
         {static_cast<const EscPosCodePage*>(nullptr), escPosCodePageFor("CP437"), escPosCodePageFor("CP1252")}) {
        const std::string printed = encodeForEscPos(text, page);
        for (const char c : printed) {
            const auto byte = static_cast<unsigned char>(c);
            FUZZ_CHECK(byte >= 0x20 || c == '\n' || c == '\r' || c == '\t');
            FUZZ_CHECK(byte != 0x7F);
        }
        FUZZ_CHECK(keepsPrintableAscii(text, printed));
    }
    return 0;
}
