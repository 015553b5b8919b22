/*
 * Builds the receipt number people see from a sale's UTC day and the tail of its id.
 */
#include "sales/receipt_number.h"

#include <fmt/format.h>

#include "core_domain/text.h"

namespace pos {
namespace {

std::string lastSixPadded(std::string_view s) {
    if (s.size() > 6) return std::string(s.substr(s.size() - 6));
    return std::string(6 - s.size(), '0') + std::string(s);
}

}  // namespace

std::string receiptNumberForSale(const Sale& sale) {
    // Taken in UTC, so a sale made near local midnight can carry the neighbouring date.
    const DateTime::Fields day = sale.createdAt.toUtc().fields();
    const std::string clean = text::asciiUpper(text::keepAsciiAlnum(sale.id));
    // Scans back over trailing digits: "sale_12" becomes "SALE12" and gives "000012", "x1234567"
    // gives "234567", and "abc" gives "000ABC".
    std::size_t digitsStart = clean.size();
    while (digitsStart > 0 && clean[digitsStart - 1] >= '0' && clean[digitsStart - 1] <= '9') --digitsStart;
    std::string suffix;
    if (digitsStart < clean.size()) {
        suffix = lastSixPadded(std::string_view(clean).substr(digitsStart));
    } else {
        suffix = clean.empty() ? "LOCAL" : lastSixPadded(clean);
    }
    return fmt::format("RCP-{:04}{:02}{:02}-{}", day.year, day.month, day.day, suffix);
}

}  // namespace pos
