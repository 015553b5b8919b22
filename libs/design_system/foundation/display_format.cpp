#include "design_system/foundation/display_format.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "core_domain/csv/csv_cells.h"
#include "core_domain/json_text.h"

namespace pos {
namespace {

// A double lies exactly half-way between two cents only when it is an odd multiple of 1/8 (x * 8 is exact).
bool isExactCentTie(double amount) {
    const double eighths = amount * 8.0;
    return std::fabs(eighths) < 9007199254740992.0 && eighths == std::trunc(eighths) &&
           std::fmod(std::fabs(eighths), 2.0) == 1.0;
}

}  // namespace

std::string formatFixed2(double amount) {
    if (std::isnan(amount)) return "NaN";
    if (std::isinf(amount)) return amount > 0 ? "Infinity" : "-Infinity";
    if (std::fabs(amount) >= 1e21) return json::formatDouble(amount);
    // fmt rounds the exact binary value to nearest but breaks exact ties to even; ties go away from zero here.
    if (!isExactCentTie(amount)) return fmt::format("{:.2f}", amount);
    // A tie has exactly three decimals: .125, .375, .625 or .875. Dropping the 5 and adding one cent to the
    // magnitude never carries: the last digit left is 2 or 7.
    std::string text = fmt::format("{:.3f}", amount);
    text.pop_back();
    ++text.back();
    return text;
}

std::string formatMoney(double amount) { return "GHS " + formatFixed2(amount); }

std::string spreadsheetSafeCsvValue(std::string_view value) { return csv::spreadsheetSafeValue(value); }

}  // namespace pos
