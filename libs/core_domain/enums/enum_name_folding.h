#pragma once

#include <string>
#include <string_view>

namespace pos::enum_text {

// Lower-cases ASCII letters and removes every "-" and "_" ("needs_review" -> "needsreview").
std::string foldWithoutSeparators(std::string_view text);

}  // namespace pos::enum_text
