/*
 * Maps a paper width to its short name and back; both directions fall back to mm80, and each name
 * written here reads back as the same width.
 */
#include "hardware/receipt_paper_width.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(ReceiptPaperWidth value) { return value == ReceiptPaperWidth::mm58 ? "mm58" : "mm80"; }

ReceiptPaperWidth receiptPaperWidthFromName(std::string_view text) {
    const std::string folded = text::asciiLower(text::trim(text));
    if (folded == "58" || folded == "58mm" || folded == "mm58") return ReceiptPaperWidth::mm58;
    return ReceiptPaperWidth::mm80;
}

}  // namespace pos
