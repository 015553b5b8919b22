/*
 * Turns the payment part of a checkout into a checked list of tenders that adds up exactly to the
 * amount due, which is the total less the part left on account. Each method may appear once. Cash
 * carries encoded evidence of the money received in its reference field, while other methods carry
 * a normalized external reference. The sums are done in whole minor units, so no rounding
 * tolerance is involved.
 */
#include "sales/checkout_service/tenders.h"

#include <set>

#include "core_domain/errors.h"
#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/services/external_tender_reference_policy.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos::checkout {

namespace {

// Evidence comes from one source only: encoded here from the cash received, or supplied ready-made
// and checked against the amount. With neither, the tender has no reference, which is allowed.
std::optional<std::string> cashTenderReference(const CheckoutTender& tender, std::int64_t amountMinor) {
    const double amount = money::fromMinorUnits(amountMinor);
    if (tender.cashReceivedAmount) {
        if (!text::isBlankOrNull(tender.paymentReference)) {
            throw StateError("Cash received and a cash tender reference cannot both be supplied");
        }
        return CashTenderEvidencePolicy::encode(amount, *tender.cashReceivedAmount);
    }
    const std::optional<std::string> reference = text::trimToNull(tender.paymentReference);
    // Any other text than evidence that fits this amount is refused.
    if (reference) CashTenderEvidencePolicy::decode(reference, amount, true);
    return reference;
}

// The same reference may stand under two methods, but not twice under one in any letter case.
std::string referenceKey(PaymentMethod method, const std::string& reference) {
    // The zero character keeps method and reference apart, so no two different pairs can run
    // together into the same key. Lowercasing makes "AB12" and "ab12" equal.
    std::string key(name(method));
    key += '\0';
    key += text::asciiLower(reference);
    return key;
}

}  // namespace

bool isCashEvidenceTender(PaymentMethod method, const std::optional<std::string>& reference) {
    return method == PaymentMethod::cash && CashTenderEvidencePolicy::isEncodedReference(reference);
}

// The order of the input is kept. With a total of 10000 and a receivable of 4000, 6000 is due,
// which tenders of 3500 and 2500 settle exactly.
std::vector<CheckoutTender> normalizeCheckoutTenders(const TenderInputs& inputs) {
    const std::int64_t total = money::requireMinorUnits(inputs.totalAmount, "Sale total");
    const std::int64_t receivable = money::requireMinorUnits(inputs.receivableAmount, "Customer receivable");
    const std::int64_t due = total - receivable;

    // Without a list, one tender over the whole amount due is made from the single method and
    // reference.
    const std::vector<CheckoutTender> tenders =
        inputs.paymentTenders ? *inputs.paymentTenders
                              : std::vector<CheckoutTender>{{.method = inputs.paymentMethod,
                                                             .amount = money::fromMinorUnits(due),
                                                             .paymentReference = inputs.paymentReference}};
    if (tenders.size() > kMaxCheckoutTenders || (tenders.empty() && due > 0)) {
        throw StateError("Sale payment tender ledger is incomplete");
    }
    // The fallback above always yields one tender, so a sale wholly on account has to arrive with
    // an empty list and not with none.
    if (receivable > 0 && due == 0 && !tenders.empty()) {
        throw StateError("Fully on-account sale must not fabricate a payment tender");
    }

    std::vector<CheckoutTender> normalized;
    std::set<PaymentMethod> methods;
    std::set<std::string> referenceKeys;
    std::int64_t sum = 0;
    for (const CheckoutTender& tender : tenders) {
        const std::string methodLabel(label(tender.method));
        if (!methods.insert(tender.method).second) {
            // The reference entered twice is the more precise diagnosis than the method entered twice.
            const std::optional<std::string> reference = text::trimToNull(tender.paymentReference);
            if (reference && !isCashEvidenceTender(tender.method, reference) &&
                referenceKeys.count(referenceKey(tender.method, *reference))) {
                throw StateError("Sale repeats an external payment reference");
            }
            throw StateError("Split payment cannot repeat " + methodLabel + "; combine it into one tender");
        }
        const std::int64_t amount = money::requireMinorUnits(tender.amount, methodLabel + " payment amount");
        // A zero tender passes only when nothing is due, as for a sale with a total of 0.
        if (amount < 0 || (amount == 0 && due > 0)) {
            throw StateError("Payment tender amount is outside the supported range");
        }
        std::optional<std::string> reference;
        if (tender.method == PaymentMethod::cash) {
            reference = cashTenderReference(tender, amount);
        } else {
            if (tender.cashReceivedAmount) throw StateError("Cash received can only be recorded for cash payment");
            reference = ExternalTenderReferencePolicy::normalize(tender.method, tender.paymentReference);
        }
        if (reference && !isCashEvidenceTender(tender.method, reference) &&
            !referenceKeys.insert(referenceKey(tender.method, *reference)).second) {
            throw StateError("Sale repeats an external payment reference");
        }
        // The cash received is not carried over as a field, because by now it is encoded in the
        // reference.
        normalized.push_back(
            {.method = tender.method, .amount = money::fromMinorUnits(amount), .paymentReference = reference});
        sum = money::addMinorUnits(sum, amount, "Sale payment total");
    }
    if (sum != due) throw StateError("Sale payments plus receivable do not match the amount due");
    return normalized;
}

}  // namespace pos::checkout
