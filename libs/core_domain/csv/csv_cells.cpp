/*
 * Turns values into CSV cells and rows, and takes the formula guard off again on import. Writing
 * and reading share one test for guarded lead characters, and the round trip holds only while both
 * use it.
 */
#include "core_domain/csv/csv_cells.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core_domain/text.h"

namespace pos::csv {
namespace {

bool isFormulaLead(char c) { return c == '=' || c == '+' || c == '-' || c == '@'; }
// What a guard apostrophe may stand before: a formula lead, or an apostrophe of the value itself, which is guarded
// too so that the reader takes off exactly the one it added.
bool isGuardedLead(char c) { return isFormulaLead(c) || c == '\''; }

std::string quoted(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (char c : value) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The whole trimmed text must be one finite number: "-2+3" stops at the plus, and "-1e999" is out
// of range, so neither counts. errno is cleared first because strtod sets it only on failure.
bool parsesAsNumber(const std::string& s) {
    const std::string t = text::trim(s);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size() && errno == 0 && std::isfinite(v);
}

}  // namespace

std::string quoteAlways(std::string_view value) { return quoted(value); }

std::string quoteWhenNeeded(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    return quoted(value);
}

std::string spreadsheetSafeValue(std::string_view value) {
    const std::string lead = text::trimStart(value);
    if (lead.empty()) return std::string(value);
    if (lead.front() == '-' && parsesAsNumber(lead)) return std::string(value);
    // The apostrophe goes before any leading blanks, so the value stays unchanged behind it: " =1"
    // becomes "' =1".
    if (isGuardedLead(lead.front())) return "'" + std::string(value);
    return std::string(value);
}

std::string withoutSpreadsheetGuard(std::string_view value) {
    if (value.size() >= 2 && value.front() == '\'') {
        const std::string rest = text::trimStart(value.substr(1));
        if (!rest.empty() && isGuardedLead(rest.front())) return std::string(value.substr(1));
    }
    return std::string(value);
}

std::string joinRow(std::span<const std::string> cells, Quoting quoting, FormulaGuard guard) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out.push_back(',');
        // The guard comes before the quoting so that the apostrophe lands inside the quotes as
        // part of the cell.
        const std::string value = guard == FormulaGuard::on ? spreadsheetSafeValue(cells[i]) : cells[i];
        out += quoting == Quoting::always ? quoteAlways(value) : quoteWhenNeeded(value);
    }
    return out;
}

}  // namespace pos::csv
