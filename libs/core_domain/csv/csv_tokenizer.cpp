#include "core_domain/csv/csv_tokenizer.h"

#include "core_domain/errors.h"

namespace pos::csv {

// Byte-wise on UTF-8: the four characters that matter are ASCII, and no byte of a multi-byte character equals one.
// Plain runs are copied whole, so a large file costs little more than one pass.
std::vector<CsvRow> tokenize(std::string_view text, std::string_view unterminatedMessage) {
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string cell;
    bool quoted = false;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t stop = quoted ? text.find('"', i) : text.find_first_of(",\"\r\n", i);
        const std::size_t runEnd = stop == std::string_view::npos ? n : stop;
        cell.append(text.substr(i, runEnd - i));
        if (runEnd == n) break;
        i = runEnd;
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
            rows.push_back(std::move(row));
            row.clear();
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
