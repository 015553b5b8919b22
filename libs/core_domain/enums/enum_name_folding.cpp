/*
 * Builds a folded copy of enum text; only the two separators are dropped, so blanks and digits
 * stay.
 */
#include "core_domain/enums/enum_name_folding.h"

#include "core_domain/text.h"

namespace pos::enum_text {

std::string foldWithoutSeparators(std::string_view text) {
    std::string out;
    for (char c : text::asciiLower(text)) {
        if (c != '-' && c != '_') out += c;
    }
    return out;
}

}  // namespace pos::enum_text
