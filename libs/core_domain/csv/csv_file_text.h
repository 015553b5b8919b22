#pragma once

#include <string>
#include <string_view>

namespace pos::csv {

// The text of a CSV file a person chose, as UTF-8: UTF-8 (its byte-order mark kept for the reader to drop) or
// UTF-16, little or big endian, after its byte-order mark. Anything else, an odd UTF-16 length or a lone surrogate
// included, throws FormatException with kNotUtf8FileMessage, which says how to save the file again.
std::string csvFileText(std::string_view bytes);

inline constexpr std::string_view kNotUtf8FileMessage =
    "The file is not UTF-8 text. Open it in your spreadsheet program, use Save As with the file type \"CSV UTF-8\", "
    "and import the new file.";

}  // namespace pos::csv
