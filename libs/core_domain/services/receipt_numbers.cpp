/*
 * Derives a sale's receipt number and its display labels from the sale alone, changing nothing.
 * One refund test serves both the status label and the return reason, so the two agree on what a
 * refund receipt is. The return reason is the only value parsed from free text, and it is dropped
 * unless its code and wording match.
 */
#include "core_domain/services/receipt_numbers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core_domain/enums/refund_reason.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos {
namespace {

constexpr std::size_t kReceiptSuffixLength = 6;
constexpr std::string_view kReturnReasonPrefix = "Return reason [";

// Either sign is enough: a refund linked to its original sale counts even when its total is zero.
bool isRefundReceipt(const Sale& sale) { return sale.originalSaleId.has_value() || sale.totalAmount < 0; }

std::string receiptSuffix(const Sale& sale) {
    if (text::keepAsciiAlnum(sale.id).empty()) return "LOCAL";
    return text::shortIdSuffix(sale.id, kReceiptSuffixLength);
}

}  // namespace

std::string receiptNumberForSale(const Sale& sale) {
    // Converting to UTC first keeps the number the same in every time zone. A sale made at 00:30
    // on 2 May at UTC+1 is numbered under 1 May.
    const auto day = sale.createdAt.toUtc().fields();
    return fmt::format("RCP-{:04d}{:02d}{:02d}-{}", day.year, day.month, day.day, receiptSuffix(sale));
}

std::string receiptLabelFor(const Sale& sale) { return "Receipt " + receiptNumberForSale(sale); }

std::string receiptStatusLabelFor(const Sale& sale) {
    // Comes before the status, so a completed refund does not read "Completed". "Refunded sale" is
    // left for a sale with status refunded that is not itself a refund.
    if (isRefundReceipt(sale)) return "Refund receipt";
    switch (sale.status) {
        case SaleStatus::refunded:
            return "Refunded sale";
        case SaleStatus::draft:
            return "Draft";
        case SaleStatus::completed:
            return "Completed";
        case SaleStatus::voided:
            return "Voided";
    }
    return "Completed";
}

std::string paymentSummaryLabelFor(const Sale& sale) {
    if (sale.payments.empty()) return "Unspecified";
    // A vector keeps the order of first appearance. Cash, card, cash lists cash and card once
    // each, and two payments by one method are not a split.
    std::vector<PaymentMethod> seen;
    for (const Payment& payment : sale.payments) {
        if (std::find(seen.begin(), seen.end(), payment.method) == seen.end()) seen.push_back(payment.method);
    }
    if (seen.size() == 1) return std::string(label(seen.front()));
    std::string joined;
    for (PaymentMethod method : seen) {
        if (!joined.empty()) joined += " + ";
        joined += label(method);
    }
    return "Split: " + joined;
}

std::string taxSummaryLabelFor(const Sale& sale) {
    const double tax = sale.effectiveTaxAmount();
    // Amounts under 0.01 either way count as zero, which absorbs rounding remains of the double;
    // tax lines still make it read as a zero tax rather than none.
    if (std::abs(tax) < 0.01) return sale.taxLines.empty() ? "No tax on this sale" : "Tax GHS 0.00";
    if (tax >= 0 && sale.totalAmount >= 0) {
        if (sale.taxLines.size() <= 1) return "Tax GHS " + money::formatAmount(tax);
        std::string labels;
        for (const SaleTaxLine& line : sale.taxLines) {
            if (!labels.empty()) labels += "/";
            labels += line.label;
        }
        return labels + " GHS " + money::formatAmount(tax);
    }
    // Reached when the tax or the total is negative. The word "reversed" carries the sign, so -1.5
    // prints as 1.50.
    return "Tax reversed GHS " + money::formatAmount(std::abs(tax));
}

std::optional<std::string> refundReasonSummaryForSale(const Sale& sale) {
    if (!isRefundReceipt(sale)) return std::nullopt;
    const std::string notes = text::trim(sale.notes.value_or(""));
    if (notes.empty()) return std::nullopt;

    // rest and reasonLine are views into notes, which must stay alive and unchanged until the
    // summary is copied out.
    std::string_view rest = notes;
    std::optional<std::string_view> reasonLine;
    while (!reasonLine) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (text::startsWith(line, kReturnReasonPrefix)) reasonLine = line;
        // Must come before remove_prefix: on the last line end is npos, and npos + 1 wraps to 0,
        // so the loop would never advance.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if (!reasonLine) return std::nullopt;

    const std::size_t close = reasonLine->find("]: ");
    // The prefix has 15 characters, so a "]: " found at 15 means an empty code. With a
    // one-character code it is found at 16, and the text starts at 19.
    if (close == std::string_view::npos || close <= kReturnReasonPrefix.size()) return std::nullopt;
    const auto reason = refundReasonTryParse(
        std::string(reasonLine->substr(kReturnReasonPrefix.size(), close - kReturnReasonPrefix.size())));
    if (!reason) return std::nullopt;
    std::string summary = text::trim(reasonLine->substr(close + 3));
    // The text must open with the label of the parsed code; further detail after the label is
    // kept.
    if (!text::startsWith(summary, label(*reason))) return std::nullopt;
    return summary;
}

}  // namespace pos
