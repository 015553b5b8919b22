#include "core_domain/csv/csv_tokenizer.h"

#include <algorithm>

#include "core_domain/errors.h"

namespace pos::csv {
namespace {

// The first of ",", quote, CR or LF from i, or the text's end.
std::size_t nextSpecial(std::string_view text, std::size_t i) {
    const char* p = text.data() + i;
    const char* end = text.data() + text.size();
    while (p != end && *p != ',' && *p != '"' && *p != '\n' && *p != '\r') ++p;
    return static_cast<std::size_t>(p - text.data());
}

}  // namespace

// Byte-wise on UTF-8: the four characters that matter are ASCII, and no byte of a multi-byte character equals one.
// Plain runs are copied whole and each row starts with the width of the last, so a large file costs little more
// than one pass.
std::vector<CsvRow> tokenize(std::string_view text, std::string_view unterminatedMessage) {
    std::vector<CsvRow> rows;
    rows.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    CsvRow row;
    std::string cell;
    bool quoted = false;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t stop = quoted ? text.find('"', i) : nextSpecial(text, i);
        if (stop == std::string_view::npos) stop = n;
        cell.append(text.data() + i, stop - i);
        if (stop == n) break;
        i = stop;
        const char c = text[i];
        if (c == '"') {
            if (quoted && i + 1 < n && text[i + 1] == '"') {
                cell.push_back('"');
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',') {
            row.push_back(std::move(cell));
            cell.clear();
        } else {
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            row.push_back(std::move(cell));
            cell.clear();
            const std::size_t width = row.size();
            rows.push_back(std::move(row));
            row = CsvRow();
            row.reserve(width);
        }
        ++i;
    }
    if (quoted) throw FormatException(std::string(unterminatedMessage));
    if (!cell.empty() || !row.empty()) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

void removeByteOrderMark(std::string& cell) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (const std::size_t at = cell.find(kByteOrderMark); at != std::string::npos)
        cell.erase(at, kByteOrderMark.size());
}

}  // namespace pos::csv
