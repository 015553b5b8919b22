/*
 * Decides which units of a stored sale may still be refunded and whether a request takes the last
 * of them. The units sold per product, less those on earlier refund receipts, give the remainder;
 * a selection is first checked against that remainder and can then be compared with it to tell a
 * final refund from a partial one. The functions share no state: product counts travel between
 * them as lists of pairs that are searched from the front, and a broken rule ends in a StateError.
 */
#include "sales/checkout_service/refund_rules.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core_domain/errors.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "sales/checkout_service/receipt_rules.h"

namespace pos::checkout {

namespace {

constexpr std::size_t kMaxReasonDetailLength = 160;

// The pointer leads into the list itself, so a later emplace_back may invalidate it. The callers
// here either use it at once or only test it for null.
std::int64_t* findUnits(RefundSelection& units, const std::string& productId) {
    for (auto& [id, count] : units) {
        if (id == productId) return &count;
    }
    return nullptr;
}

// Quantities are bounded before they are multiplied by a price, and the product is checked on its
// own because two finite factors can still overflow to infinity. The subtotal is compared last,
// once each figure that goes into it is known to be finite.
void validateLinesAndFigures(const Sale& original) {
    if (original.lines.empty()) throw StateError("Original sale has no refundable lines");
    for (const SaleLine& line : original.lines) {
        if (line.quantity < 1 || line.quantity > kMaxReceiptLineQuantity) {
            throw StateError("Original sale contains an invalid line quantity");
        }
        if (!isFiniteNonNegative(line.unitPrice)) throw StateError("Original sale contains an invalid line price");
        if (!isFiniteNonNegative(line.unitPrice * line.quantity)) {
            throw StateError("Original sale contains an invalid line total");
        }
    }
    // Without a stored tax the effective tax is total - subtotal + discount, which can miss 0 by a rounding error.
    const double tax = original.effectiveTaxAmount();
    const bool taxSound = std::isfinite(tax) && (tax >= 0 || money::amountsMatch(tax, 0));
    if (!isFiniteNonNegative(original.subtotalAmount) || !isFiniteNonNegative(original.discountAmount) || !taxSound ||
        !isFiniteNonNegative(original.totalAmount) ||
        !notAboveAmount(original.discountAmount, original.subtotalAmount)) {
        throw StateError("Original sale contains invalid monetary values");
    }
    if (!money::amountsMatch(original.lineSubtotal(), original.subtotalAmount)) {
        throw StateError("Original sale subtotal does not match its lines");
    }
}

}  // namespace

// A product that is absent and one listed with 0 units give the same answer, and isFinalRefund
// relies on that.
std::int64_t unitsOf(const RefundSelection& units, const std::string& productId) {
    for (const auto& [id, count] : units) {
        if (id == productId) return count;
    }
    return 0;
}

std::optional<std::string> normalizeRefundReasonDetail(RefundReason reason, const std::optional<std::string>& detail) {
    const std::string trimmed = text::trim(detail.value_or(""));
    // The length is measured after trimming, so surrounding blanks do not count towards the limit.
    if (text::utf16Length(trimmed) > kMaxReasonDetailLength || text::hasControlCharacters(trimmed)) {
        throw StateError("Refund reason detail must be 160 characters or fewer without control characters");
    }
    if (trimmed.empty()) {
        if (reason == RefundReason::other) throw StateError("Refund reason detail is required when Other is selected");
        return std::nullopt;
    }
    return trimmed;
}

void validateRefundableSale(const Sale& original) {
    validateLinesAndFigures(original);
    const double tax = original.effectiveTaxAmount();
    double taxLineSum = 0;
    for (const SaleTaxLine& line : original.taxLines) {
        if (!isSoundTaxLine(line)) throw StateError("Original sale contains an invalid tax line");
        taxLineSum += line.amount;
    }
    // A sale may carry a tax total without any breakdown; the sum is compared only when there are
    // lines to add up.
    if (!original.taxLines.empty() && !money::amountsMatch(taxLineSum, tax)) {
        throw StateError("Original sale tax lines do not match its tax total");
    }
    const double net = original.subtotalAmount - original.discountAmount;
    // Both ways of pricing tax are accepted. With subtotal 100, discount 10 and tax 15, the total
    // may be 105 (tax added) or 90 (tax already in the prices).
    if (!money::amountsMatch(original.totalAmount, net + tax) && !money::amountsMatch(original.totalAmount, net)) {
        throw StateError("Original sale total is internally inconsistent");
    }
    if (original.payments.empty()) return;  // wholly on account
    double paid = 0;
    for (const Payment& payment : original.payments) {
        if (!isFiniteNonNegative(payment.amount)) throw StateError("Original sale contains an invalid payment");
        paid += payment.amount;
    }
    // The part left on account counts with the tenders, so a sale paid partly on credit stays refundable.
    if (!money::amountsMatch(paid + original.receivableAmount, original.totalAmount)) {
        throw StateError("Original sale payments do not match the refundable total");
    }
}

// Lines of the same product are merged first, because a refund counts units by product and not by
// line. Lines of 5 and 3 sell 8 units; refund lines of -2 and -1 give 3 back, which leaves 5.
RefundSelection remainingRefundQuantities(const Sale& original, const std::vector<Sale>& history) {
    RefundSelection sold;
    for (const SaleLine& line : original.lines) {
        if (std::int64_t* units = findUnits(sold, line.productId)) {
            *units += line.quantity;
        } else {
            sold.emplace_back(line.productId, line.quantity);
        }
    }
    RefundSelection refunded;
    for (const Sale& receipt : history) {
        // A receipt of another sale, or one that is not a refund, would distort the count, so it
        // stops the calculation instead of being skipped.
        if (receipt.originalSaleId != original.id || receipt.status != SaleStatus::refunded) {
            throw StateError("Refund history contains an invalid receipt");
        }
        for (const SaleLine& line : receipt.lines) {
            // Refund receipts hold negative quantities; zero, a positive count or a product the
            // sale never had is refused.
            if (line.quantity >= 0 || !findUnits(sold, line.productId)) {
                throw StateError("Refund history contains an invalid line");
            }
            if (std::int64_t* units = findUnits(refunded, line.productId)) {
                *units -= line.quantity;
            } else {
                // The quantity is widened before the minus sign, so even the lowest int can be
                // negated without overflow.
                refunded.emplace_back(line.productId, -std::int64_t{line.quantity});
            }
        }
    }
    RefundSelection remaining;
    for (const auto& [productId, units] : sold) {
        const std::int64_t back = unitsOf(refunded, productId);
        if (back > units) throw StateError("Refund history exceeds the original sale quantity");
        remaining.emplace_back(productId, units - back);
    }
    return remaining;
}

RefundSelection normalizeRefundSelection(const RefundSelection& selection, const RefundSelection& remaining) {
    if (selection.empty()) throw StateError("Select at least one item to refund");
    std::set<std::string> seen;
    for (const auto& [productId, units] : selection) {
        canonical_id::require(productId, "Refund product ID");
        const auto left = std::find_if(remaining.begin(), remaining.end(),
                                       [&id = productId](const auto& entry) { return entry.first == id; });
        if (left == remaining.end()) throw StateError("Refund selection contains an unknown sale product");
        // A list can name a product twice where a map cannot; neither count may be trusted then.
        if (!seen.insert(productId).second) throw StateError("Refund selection repeats a sale product");
        // A product with nothing left is still listed with 0, so it gets past the lookup above,
        // but no count can pass here: 1 is already more than 0.
        if (units <= 0 || units > left->second) {
            throw StateError("Refund quantity exceeds the remaining sale quantity");
        }
    }
    return selection;
}

// The loop runs over the remainder, so products refunded in full earlier need not be selected.
// With A 2 and B 0 remaining, a selection of A 2 is final and A 1 is not. Products found only in
// the selection go unnoticed here, which is why normalizeRefundSelection has to come first.
bool isFinalRefund(const RefundSelection& selection, const RefundSelection& remaining) {
    for (const auto& [productId, units] : remaining) {
        if (unitsOf(selection, productId) != units) return false;
    }
    return true;
}

std::string refundReceiptNotes(bool final, const std::string& originalSaleId, RefundReason reason,
                               const std::optional<std::string>& detail) {
    std::string notes = final ? "Final refund for " : "Partial refund for ";
    notes += originalSaleId;
    notes += "\nReturn reason [";
    notes += name(reason);
    notes += "]: ";
    notes += label(reason);
    // Without a detail the notes end right after the label, with no trailing bullet.
    if (detail) notes += " \u2022 " + *detail;
    return notes;
}

}  // namespace pos::checkout
