#pragma once

#include <string>
#include <string_view>

#include "hardware/receipt_paper_width.h"

namespace pos {

struct EscPosReceiptOptions {
    ReceiptPaperWidth paperWidth = ReceiptPaperWidth::mm80;
    bool cashDrawerKick = false;
    // The code page setting; the text is printed from this table (see esc_pos_code_page.h).
    std::string codePage = "CP437";

    bool operator==(const EscPosReceiptOptions&) const = default;
};

// The options of the default receipt printer: 80 mm, no drawer kick, CP437.
inline const EscPosReceiptOptions kDefaultEscPosReceiptOptions{};

// The job an ESC/POS printer executes: initialise (ESC @); font A without emphasis on 58 mm paper (ESC ! 0);
// the character table (ESC t n) when the text needs more than ASCII; the text; three line feeds; the drawer pulse
// (ESC p 0 25 250) when asked; feed and cut (GS V 65 16). The text is not laid out here.
std::string buildEscPosReceiptBytes(std::string_view receiptText, const EscPosReceiptOptions& options);

}  // namespace pos
