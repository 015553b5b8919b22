/*
 * Supplies the shared wording of the report documents, with a fallback text where a name or a
 * tracked stock is missing.
 */
#include "reports/documents/report_document_input.h"

#include <cctype>

#include "core_domain/text.h"

namespace pos::report_words {

// Runs of blanks shrink to one and outer ones vanish: "_on__hold_" becomes "On Hold". Letters
// after the first keep their case.
std::string titleWord(std::string_view text) {
    std::string spaced(text);
    for (auto& c : spaced) {
        if (c == '_') c = ' ';
    }
    std::string out;
    std::size_t i = 0;
    while (i < spaced.size()) {
        while (i < spaced.size() && spaced[i] == ' ') ++i;
        if (i >= spaced.size()) break;
        std::size_t end = spaced.find(' ', i);
        if (end == std::string::npos) end = spaced.size();
        std::string piece = spaced.substr(i, end - i);
        // toupper is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes.
        piece[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[0])));
        if (!out.empty()) out += ' ';
        out += piece;
        i = end;
    }
    return out;
}

std::string stockStatus(const Product& product) {
    // Comes first because an untracked product with a stock of 0 would otherwise read as out of
    // stock.
    if (!product.affectsInventory()) return "Ready";
    if (product.stockOnHand <= 0) return "Out of stock";
    if (product.stockOnHand <= product.reorderLevel) return "Low stock";
    return "Ready";
}

std::string customerLabel(const Sale& sale) {
    // A name of blanks alone counts as missing too.
    const auto name = text::trimToNull(sale.customerName);
    return name ? *name : "Walk-in";
}

std::string staffLabel(const ReportDocumentInput& input, const std::string& operatorId) {
    const auto found = input.staffNames.find(operatorId);
    return found == input.staffNames.end() ? operatorId : found->second;
}

}  // namespace pos::report_words
