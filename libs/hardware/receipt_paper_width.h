#pragma once

#include <string>
#include <string_view>

namespace pos {

enum class ReceiptPaperWidth { mm58, mm80 };

std::string_view name(ReceiptPaperWidth value);
// Trimmed and lower-cased: "58", "58mm" and "mm58" give mm58; anything else, the empty text included, mm80.
ReceiptPaperWidth receiptPaperWidthFromName(std::string_view text);

}  // namespace pos
