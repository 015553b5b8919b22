/*
 * Checks that the money in a sale or refund adds up, and throws StateError at the first rule
 * broken. The free functions cover lines, tax, signs, credit terms and payment references;
 * _assertSaleFinancialGraph runs them in order and balances payments against the total. Lines and
 * totals come first because later steps do arithmetic on those amounts. A receipt linked to an
 * original sale is then held to the rules of a reversal, any other to those of a sale. The
 * newReceipt flag makes the payment reference rules stricter.
 */
#include "data_local/store/sqlite_local_store.h"

#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "core_domain/errors.h"
#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/services/external_tender_reference_policy.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos {

namespace {

constexpr int kMaxSaleLineQuantity = 999'999;
constexpr int kMaxCreditTermsDays = 3650;
constexpr std::int64_t kSaleMicrosPerDay = 86'400LL * 1'000'000LL;

// Both conditions count: an encoded reference on a non-cash payment is treated as an ordinary
// external reference.
bool isCashEvidence(const Payment& payment) {
    return payment.method == PaymentMethod::cash && CashTenderEvidencePolicy::isEncodedReference(payment.reference);
}

void assertSaleLinesAndTotals(const Sale& sale) {
    double lineSum = 0;
    for (const SaleLine& line : sale.lines) {
        // Negative quantities pass here because refunds carry them; the sign is judged later, once
        // sale and refund are told apart.
        if (line.quantity == 0 || std::abs(line.quantity) > kMaxSaleLineQuantity) {
            throw StateError("Sale line quantity is outside range");
        }
        if (!std::isfinite(line.unitPrice) || line.unitPrice < 0) {
            throw StateError("Sale line price must be finite and non-negative");
        }
        // The price is never negative, so the sign of a line comes from its quantity alone: -2 at
        // 3.50 gives -7.00.
        const double lineTotal = line.quantity * line.unitPrice;
        if (!std::isfinite(lineTotal)) throw StateError("Sale line total must be finite");
        lineSum += lineTotal;
    }
    // Finite lines can still overflow when added up, hence the second check on the sum.
    if (!std::isfinite(lineSum) || !money::amountsMatch(lineSum, sale.subtotalAmount)) {
        throw StateError("Sale subtotal does not match its lines");
    }
    if (!std::isfinite(sale.discountAmount) || !std::isfinite(sale.taxAmount) || !std::isfinite(sale.totalAmount)) {
        throw StateError("Sale receipt contains non-finite money");
    }
}

// Tax-inclusive prices carry the tax inside the subtotal, so the total may leave it out.
void assertSaleTaxAndTotal(const Sale& sale, void (*assertText)(const std::string&, std::string_view)) {
    double taxSum = 0;
    for (const SaleTaxLine& line : sale.taxLines) {
        assertText(line.code, "Replayed tax code");
        assertText(line.label, "Replayed tax label");
        if (!std::isfinite(line.ratePercent) || line.ratePercent < 0 || !std::isfinite(line.amount)) {
            throw StateError("Sale receipt contains an invalid tax line");
        }
        taxSum += line.amount;
    }
    // A receipt without tax lines may still have a tax amount; that amount is then tested only
    // against the total and for its sign.
    if (!sale.taxLines.empty() && !money::amountsMatch(taxSum, sale.taxAmount)) {
        throw StateError("Sale tax lines do not match its tax total");
    }
    // With subtotal 100, discount 10 and tax 9, both 99 (tax added on top) and 90 (tax already in
    // the prices) are accepted.
    const double net = sale.subtotalAmount - sale.discountAmount;
    if (!money::amountsMatch(sale.totalAmount, net + sale.taxAmount) && !money::amountsMatch(sale.totalAmount, net)) {
        throw StateError("Sale total is internally inconsistent");
    }
}

bool saleCarriesNoNegativeParts(const Sale& sale) {
    for (const SaleTaxLine& line : sale.taxLines) {
        if (line.amount < 0) return false;
    }
    for (const SaleLine& line : sale.lines) {
        if (line.quantity < 1) return false;
    }
    for (const Payment& payment : sale.payments) {
        if (payment.amount < 0) return false;
    }
    return true;
}

bool refundCarriesNoPositiveParts(const Sale& refund) {
    for (const SaleTaxLine& line : refund.taxLines) {
        if (line.amount > 0) return false;
    }
    for (const SaleLine& line : refund.lines) {
        if (line.quantity >= 0) return false;
    }
    for (const Payment& payment : refund.payments) {
        // A refund payment may be zero or negative but must not carry a reference, not even an
        // empty one.
        if (payment.amount > 0 || payment.reference) return false;
    }
    return true;
}

// Midnight UTC of the creation day plus the terms.
bool creditDueDateMatchesTerms(const Sale& sale) {
    const DateTime& due = *sale.dueDate;
    const std::int64_t created = sale.createdAt.microsecondsSinceEpoch();
    // Division in C++ rounds toward zero, so times before 1970 need one day less. One microsecond
    // before the epoch gives 0 - 1 = day -1.
    const std::int64_t day = created / kSaleMicrosPerDay - (created % kSaleMicrosPerDay < 0 ? 1 : 0);
    // A sale made at 15:00 on day 100 with 30 days of terms is due at 00:00 UTC on day 130.
    const std::int64_t expected = (day + *sale.creditTermsDays) * kSaleMicrosPerDay;
    return due.isUtc() && due.microsecondsSinceEpoch() == expected;
}

void assertCreditTerms(const Sale& sale, std::int64_t receivableMinor) {
    // With nothing owed, terms or a due date would describe a debt that does not exist, so either
    // one is refused.
    if (receivableMinor <= 0) {
        if (sale.creditTermsDays || sale.dueDate) throw StateError("Non-credit sale must not carry receivable terms");
        return;
    }
    if (text::isBlankOrNull(sale.customerId) || text::isBlankOrNull(sale.customerName)) {
        throw StateError("Credit sale requires a durable customer identity");
    }
    // Both optionals must be proven present here, because creditDueDateMatchesTerms dereferences
    // them unchecked. Zero days is valid and makes the sale due at midnight UTC starting its own
    // day.
    if (!sale.creditTermsDays || !sale.dueDate || *sale.creditTermsDays < 0 ||
        *sale.creditTermsDays > kMaxCreditTermsDays) {
        throw StateError("Credit sale requires valid payment terms and due date");
    }
    if (!creditDueDateMatchesTerms(sale))
        throw StateError("Credit sale due date must equal sale date plus payment terms");
}

void assertSalePaymentReferencesStored(const Sale& sale, bool newReceipt) {
    for (const Payment& payment : sale.payments) {
        // For stored or replayed receipts only mobile money is checked, and only for having a
        // reference; the other methods pass without one.
        if (!newReceipt) {
            if (payment.method == PaymentMethod::mobileMoney && (!payment.reference || payment.reference->empty())) {
                throw StateError("Mobile money payment requires a reference");
            }
            continue;
        }
        try {
            // The reference is compared, not corrected: if normalizing would change it, the sale
            // is refused.
            if (ExternalTenderReferencePolicy::normalize(payment.method, payment.reference, true) !=
                payment.reference) {
                throw StateError("Payment reference must already be stored in canonical form");
            }
        } catch (const StateError& error) {
            // This also catches the canonical form error thrown just above, so both kinds of
            // failure carry the same prefix.
            throw StateError("Sale payment is invalid: " + error.message());
        }
    }
}

}  // namespace

std::int64_t SqliteLocalStore::_saleMoneyMinorUnits(std::string_view label, double amount) {
    return money::requireMinorUnits(amount, label);
}

bool SqliteLocalStore::_saleMoneyMatches(double a, double b) { return money::amountsMatch(a, b); }

void SqliteLocalStore::_assertSaleFinancialGraph(const Sale& sale, bool newReceipt) {
    assertSaleLinesAndTotals(sale);
    // The lambda captures nothing, so it converts to the plain function pointer that the helper
    // outside the class expects.
    assertSaleTaxAndTotal(sale, [](const std::string& value, std::string_view label) {
        _assertReplayText(value, label, 512, {.requireNonEmpty = true});
    });

    std::unordered_set<std::string> seenReferenceKeys;
    double tenderSum = 0;
    for (const Payment& payment : sale.payments) {
        if (!std::isfinite(payment.amount)) throw StateError("Payment amount must be finite");
        if (payment.reference) {
            const std::string& reference = *payment.reference;
            _assertReplayText(reference, "Payment reference", ExternalTenderReferencePolicy::kMaxLength,
                              {.requireNonEmpty = true, .requireCanonicalWhitespace = true});
            try {
                // The result is dropped; the call matters only because it throws on a reference
                // the policy rejects.
                ExternalTenderReferencePolicy::normalize(payment.method, reference, false);
                if (isCashEvidence(payment)) {
                    // Decoding is given the payment amount, and here too only a thrown error has
                    // any effect.
                    CashTenderEvidencePolicy::decode(reference, payment.amount, true);
                } else if (newReceipt && payment.method == PaymentMethod::cash) {
                    throw StateError("Cash tender reference is not canonical");
                }
            } catch (const StateError& error) {
                throw StateError(std::string(newReceipt ? "Payment reference is unsafe: "
                                                        : "Replayed payment reference is unsafe: ") +
                                 error.message());
            }
            // Cash evidence is left out of the duplicate check, so two cash payments may carry
            // equal references.
            if (!isCashEvidence(payment)) {
                std::string key(name(payment.method));
                // The zero byte separates method and reference within the key. Lower-casing makes
                // AB12 and ab12 the same reference for one method, while the same text under two
                // methods is no repeat.
                key += '\0';
                key += text::asciiLower(reference);
                if (!seenReferenceKeys.insert(key).second) {
                    throw StateError("Sale receipt repeats an external payment reference");
                }
            }
        }
        tenderSum += payment.amount;
    }
    if (!std::isfinite(sale.receivableAmount)) throw StateError("Sale receivable amount must be finite");
    // Converting to whole minor units makes the balance exact. With two decimals, 30.00 paid and
    // 20.00 owed give 3000 + 2000 = 5000, which must equal the total without any tolerance.
    const std::int64_t tenderMinor = _saleMoneyMinorUnits("Sale payment total", tenderSum);
    const std::int64_t receivableMinor = _saleMoneyMinorUnits("Sale receivable amount", sale.receivableAmount);
    const std::int64_t totalMinor = _saleMoneyMinorUnits("Sale total", sale.totalAmount);
    if (tenderMinor + receivableMinor != totalMinor) {
        throw StateError("Sale payments plus receivable do not match its total");
    }

    // The link to an original sale selects the refund rules, not the status, which is itself one
    // of the conditions. A reversal has its amounts at or below zero, so the discount is compared
    // by size: -10 against a subtotal of -100 passes. Returning here skips the credit and stored
    // reference checks meant for sales.
    if (sale.originalSaleId) {
        const bool reversal =
            sale.status == SaleStatus::refunded && sale.totalAmount <= 0 && sale.subtotalAmount <= 0 &&
            sale.discountAmount <= 0 && sale.taxAmount <= 0 &&
            std::fabs(sale.discountAmount) <= std::fabs(sale.subtotalAmount) + money::kMatchTolerance &&
            refundCarriesNoPositiveParts(sale) && receivableMinor <= 0 && !sale.creditTermsDays && !sale.dueDate;
        if (!reversal) throw StateError("Refund receipt must be an exact negative reversal");
        return;
    }
    // The amount owed must lie between zero and the total, and the discount may exceed the
    // subtotal only by the matching tolerance.
    const bool sound = sale.totalAmount >= 0 && sale.subtotalAmount >= 0 && sale.discountAmount >= 0 &&
                       sale.taxAmount >= 0 && receivableMinor >= 0 && receivableMinor <= totalMinor &&
                       sale.discountAmount <= sale.subtotalAmount + money::kMatchTolerance &&
                       saleCarriesNoNegativeParts(sale);
    if (!sound) throw StateError("Sale receipt contains an invalid financial graph");
    // This runs after the sign checks, so a negative receivable has already been refused and
    // cannot pass as a sale without credit.
    assertCreditTerms(sale, receivableMinor);
    assertSalePaymentReferencesStored(sale, newReceipt);
}

}  // namespace pos
