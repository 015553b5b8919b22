/*
 * Assembles the byte string of one print job: the text is encoded for the chosen code page, then
 * framed by printer commands whose order matters.
 */
#include "hardware/esc_pos_receipt_encoder.h"

#include <algorithm>

#include "hardware/esc_pos_code_page.h"

namespace pos {
namespace {

constexpr std::string_view kInitialise = "\x1B\x40";
// The explicit length keeps the zero byte; built from the literal alone, the view would end before
// it.
constexpr std::string_view kFontANoEmphasis{"\x1B\x21\x00", 3};
constexpr std::string_view kFeedThreeLines = "\n\n\n";
constexpr std::string_view kDrawerPulse{"\x1B\x70\x00\x19\xFA", 5};
constexpr std::string_view kFeedAndCut = "\x1D\x56\x41\x10";

// The cast matters where char is signed: byte E9h would be negative there and never reach 0x80.
bool hasNonAscii(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

std::string buildEscPosReceiptBytes(std::string_view receiptText, const EscPosReceiptOptions& options) {
    const EscPosCodePage* page = escPosCodePageFor(options.codePage);
    const std::string text = encodeForEscPos(receiptText, page);

    std::string bytes;
    // The commands add at most 20 bytes, so 24 avoids a reallocation.
    bytes.reserve(text.size() + 24);
    bytes += kInitialise;
    if (options.paperWidth == ReceiptPaperWidth::mm58) bytes += kFontANoEmphasis;
    // ESC @ restores the printer's own table; name ours only when the text reaches past ASCII.
    if (page && hasNonAscii(text)) {
        bytes += "\x1B\x74";
        bytes += static_cast<char>(page->escPosTable);
    }
    bytes += text;
    bytes += kFeedThreeLines;
    if (options.cashDrawerKick) bytes += kDrawerPulse;
    bytes += kFeedAndCut;
    return bytes;
}

}  // namespace pos
