/*
 * Turns the JSON payload of a receipt into a Sale, or throws with a message saying which rule
 * failed. Each part is read before whatever is compared with it: the sale id before the lines and
 * payments that must name it, and those before the totals. The rules that span several fields run
 * last over the filled Sale, where a set originalSaleId selects the refund rules and its absence
 * the sale rules. A second entry point reduces a failure to an empty result. The payment keys are
 * built from a finished Sale, so that payments of different sales can be compared as plain text.
 */
#include "sync_engine/pull/pulled_sale_reader.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "core_domain/errors.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/services/external_tender_reference_policy.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "sync_engine/pull/pull_fields.h"

namespace pos::pull {

namespace {

// Applies to line and payment ids; the other identities take canonical_id::kDefaultMaxLength.
constexpr std::size_t kLineIdMaxLength = 1024;
constexpr int kMaxLineQuantity = 999'999;
constexpr int kMaxCreditTermsDays = 3650;
// Must stay 64-bit: the longest credit term, 3650 days, is about 3.15e14 microseconds, far beyond
// an int.
constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;

const JsonMap& nullValue() {
    static const JsonMap kNull;
    return kNull;
}

// A missing key and an explicit JSON null come out the same. Required readers then refuse the null
// as a wrong type, while optional ones take it as absent. The result refers into the map or to the
// static null, so the map must outlive it.
const JsonMap& at(const JsonMap& map, const char* key) {
    const JsonMap* value = member(map, key);
    return value ? *value : nullValue();
}

std::string canonicalIdentity(const JsonMap& value, const std::string& label,
                              std::size_t limit = canonical_id::kDefaultMaxLength) {
    return requireCanonicalIdentity(value, label, limit);
}

std::optional<std::string> optionalCanonicalIdentity(const JsonMap& value, const std::string& label) {
    if (value.is_null()) return std::nullopt;
    return canonicalIdentity(value, label);
}

DateTime canonicalUtcTimestamp(const JsonMap& value, const std::string& label) {
    return requireCanonicalUtcTimestamp(value, label);
}

double finiteNumber(const JsonMap& value, const std::string& label) {
    if (!value.is_number() || !std::isfinite(value.get<double>())) refuse(label + " must be a finite number");
    return value.get<double>();
}

std::optional<double> optionalFiniteNumber(const JsonMap& value, const std::string& label) {
    if (value.is_null()) return std::nullopt;
    return finiteNumber(value, label);
}

// The sign is left open because refund lines are negative; the graph checks settle it later. A
// real number with a whole value passes, so 2.0 gives 2 while 2.5 is refused. The range check
// comes before the cast, which keeps the conversion to int defined.
int lineQuantity(const JsonMap& value) {
    if (!value.is_number()) refuse("Sale line quantity must be a finite integer");
    const double number = value.get<double>();
    if (!std::isfinite(number) || number != std::round(number)) refuse("Sale line quantity must be a finite integer");
    if (number == 0 || number < -kMaxLineQuantity || number > kMaxLineQuantity) {
        refuse("Sale line quantity is outside range");
    }
    return static_cast<int>(number);
}

// Blankness is only tested, not trimmed away: a name with outer spaces is returned with them.
std::string nonEmptyText(const JsonMap& value, const std::string& label) {
    if (!value.is_string() || text::isBlank(value.get_ref<const std::string&>())) {
        refuse(label + " must be a non-empty string");
    }
    const std::string& text = value.get_ref<const std::string&>();
    if (text::hasControlCharacters(text)) refuse(label + " contains unsupported characters");
    return text;
}

// Free text keeps its tabs and line breaks; every other control character is refused.
std::optional<std::string> preservedOptionalText(const JsonMap& map, const char* key, std::size_t limit) {
    const JsonMap& value = at(map, key);
    if (value.is_null()) return std::nullopt;
    const auto refused = [&] { refuse(std::string(key) + " contains unsupported text"); };
    if (!value.is_string()) refused();
    const std::string& text = value.get_ref<const std::string&>();
    // Length counts UTF-16 units, not bytes: an accented letter counts one, an emoji outside the
    // basic plane two.
    if (text::utf16Length(text) > limit) refused();
    for (const char c : text) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // pass for control characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F) refused();
    }
    return text;
}

// An absent list is refused but an empty one passes. Returning the argument by reference matters
// to the loops over the result: they walk the payload's own array, while the temporary label may
// already be gone.
const JsonMap& objectList(const JsonMap& value, const std::string& label) {
    if (!value.is_array()) refuse(label + " must be present as a list");
    for (const JsonMap& entry : value) {
        if (!entry.is_object()) refuse(label + " contains a non-object entry");
    }
    return value;
}

// The match with name() is exact, case included. Draft is recognised here and refused later by
// requireSemantics, so it gets its own message. A status added to the enum is refused as
// unsupported until it is listed here.
SaleStatus saleStatus(const JsonMap& value) {
    if (!value.is_string()) refuse("Sale status must be present");
    const std::string& text = value.get_ref<const std::string&>();
    for (SaleStatus status : {SaleStatus::draft, SaleStatus::completed, SaleStatus::voided, SaleStatus::refunded}) {
        if (text == name(status)) return status;
    }
    refuse("Sale status is unsupported");
}

// Empty or padded text is told apart from an unknown method only by the message; both refuse the
// receipt.
PaymentMethod paymentMethod(const JsonMap& value) {
    if (!value.is_string()) refuse("Payment method must be canonical");
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty() || text::trim(text) != text) refuse("Payment method must be canonical");
    for (PaymentMethod method : {PaymentMethod::cash, PaymentMethod::mobileMoney, PaymentMethod::card,
                                 PaymentMethod::bankTransfer, PaymentMethod::other}) {
        if (text == name(method)) return method;
    }
    refuse("Payment method is unsupported");
}

std::vector<SaleLine> readLines(const JsonMap& payload, const std::string& saleId) {
    std::vector<SaleLine> lines;
    std::set<std::string> seen;
    for (const JsonMap& entry : objectList(at(payload, "lines"), "Sale lines")) {
        SaleLine line;
        line.id = canonicalIdentity(at(entry, "id"), "Sale line ID", kLineIdMaxLength);
        // Ids must be unique among the lines of this receipt; payments keep a separate set, so a
        // line and a payment may share an id.
        if (!seen.insert(line.id).second) refuse("Sale line identity is repeated");
        line.saleId = canonicalIdentity(at(entry, "saleId"), "Sale line parent ID");
        if (line.saleId != saleId) refuse("Sale line parent does not match receipt");
        line.quantity = lineQuantity(at(entry, "quantity"));
        line.unitPrice = finiteNumber(at(entry, "unitPrice"), "Sale line unit price");
        if (line.unitPrice < 0) refuse("Sale line unit price cannot be negative");
        line.productId = canonicalIdentity(at(entry, "productId"), "Sale line product ID");
        line.productName = nonEmptyText(at(entry, "productName"), "Sale line product name");
        lines.push_back(std::move(line));
    }
    return lines;
}

// An empty list is acceptable: a sale wholly on credit has no payments, and its receivable then
// has to equal the total.
std::vector<Payment> readPayments(const JsonMap& payload, const std::string& saleId) {
    std::vector<Payment> payments;
    std::set<std::string> seen;
    for (const JsonMap& entry : objectList(at(payload, "payments"), "Sale payments")) {
        Payment payment;
        payment.id = canonicalIdentity(at(entry, "id"), "Payment ID", kLineIdMaxLength);
        if (!seen.insert(payment.id).second) refuse("Payment identity is repeated");
        payment.saleId = canonicalIdentity(at(entry, "saleId"), "Payment parent ID");
        if (payment.saleId != saleId) refuse("Payment parent does not match receipt");
        // Only length and control characters are checked here; requirePaymentReferences judges the
        // content once the method is known.
        payment.reference = preservedOptionalText(entry, "reference", ExternalTenderReferencePolicy::kMaxLength);
        const JsonMap& receivedAt = at(entry, "receivedAt");
        if (!receivedAt.is_null()) payment.receivedAt = canonicalUtcTimestamp(receivedAt, "Payment received timestamp");
        payment.method = paymentMethod(at(entry, "method"));
        payment.amount = finiteNumber(at(entry, "amount"), "Payment amount");
        payments.push_back(std::move(payment));
    }
    return payments;
}

std::vector<SaleTaxLine> readTaxLines(const JsonMap& payload) {
    std::vector<SaleTaxLine> taxLines;
    const JsonMap& list = at(payload, "taxLines");
    // Tax lines are optional. With none, readTotals has no breakdown to compare and takes the
    // stated tax amount as it is.
    if (list.is_null()) return taxLines;
    for (const JsonMap& entry : objectList(list, "Sale tax lines")) {
        SaleTaxLine line;
        line.ratePercent = finiteNumber(at(entry, "ratePercent"), "Tax rate");
        if (line.ratePercent < 0) refuse("Tax rate cannot be negative");
        line.code = nonEmptyText(at(entry, "code"), "Tax code");
        line.label = nonEmptyText(at(entry, "label"), "Tax label");
        line.amount = finiteNumber(at(entry, "amount"), "Tax amount");
        taxLines.push_back(std::move(line));
    }
    return taxLines;
}

// Totals agree with the lines, the tax lines and the payments (steps shared by sales and refunds).
void readTotals(const JsonMap& payload, Sale& sale) {
    double lineSubtotal = 0;
    for (const SaleLine& line : sale.lines) lineSubtotal += line.quantity * line.unitPrice;
    // A payload without a subtotal gets the sum of its lines: 2 at 3.50 and 1 at 4.00 give 11.00.
    // A stated subtotal is kept as stated once it matches that sum within the money tolerance.
    sale.subtotalAmount = optionalFiniteNumber(at(payload, "subtotalAmount"), "Sale subtotal").value_or(lineSubtotal);
    if (!money::amountsMatch(sale.subtotalAmount, lineSubtotal)) refuse("Sale subtotal does not match lines");
    sale.discountAmount = optionalFiniteNumber(at(payload, "discountAmount"), "Sale discount").value_or(0);
    sale.taxAmount = optionalFiniteNumber(at(payload, "taxAmount"), "Sale tax").value_or(0);
    if (!sale.taxLines.empty()) {
        double taxLineSum = 0;
        for (const SaleTaxLine& line : sale.taxLines) taxLineSum += line.amount;
        if (!money::amountsMatch(taxLineSum, sale.taxAmount)) refuse("Sale tax lines do not match tax total");
    }
    sale.totalAmount = finiteNumber(at(payload, "totalAmount"), "Sale total");
    // With subtotal 11.00, discount 1.00 and tax 2.00, net is 10.00, so a total of 12.00 or of
    // 10.00 is accepted and 11.00 is refused.
    const double net = sale.subtotalAmount - sale.discountAmount;
    // Prices may include the tax, so the total may leave it out.
    if (!money::amountsMatch(sale.totalAmount, net + sale.taxAmount) && !money::amountsMatch(sale.totalAmount, net)) {
        refuse("Sale total is internally inconsistent");
    }
    sale.receivableAmount = optionalFiniteNumber(at(payload, "receivableAmount"), "Sale receivable").value_or(0);
    double paid = 0;
    for (const Payment& payment : sale.payments) paid += payment.amount;
    // A total of 10.00 is met by 7.00 paid and 3.00 receivable. Without a receivable the payments
    // must cover the total alone, and paying more than the total is refused as well.
    if (!money::amountsMatch(paid + sale.receivableAmount, sale.totalAmount)) {
        refuse("Sale payments plus receivable do not match total");
    }
}

// A refund mirrors a sale with its signs turned: subtotal -11.00 and discount -1.00 give a net of
// -10.00. The discount is compared by magnitude, since both figures are negative. Zero amounts
// pass, but each line must have a negative quantity, and credit terms are not allowed.
void requireRefundGraph(const Sale& sale) {
    constexpr double tolerance = money::kMatchTolerance;
    bool sound = sale.status == SaleStatus::refunded && sale.totalAmount <= 0 && sale.subtotalAmount <= 0 &&
                 sale.discountAmount <= 0 &&
                 std::fabs(sale.discountAmount) <= std::fabs(sale.subtotalAmount) + tolerance && sale.taxAmount <= 0 &&
                 sale.receivableAmount <= 0 && !sale.creditTermsDays && !sale.dueDate;
    for (const SaleTaxLine& line : sale.taxLines) sound = sound && line.amount <= 0;
    for (const SaleLine& line : sale.lines) sound = sound && line.quantity < 0;
    for (const Payment& payment : sale.payments) sound = sound && payment.amount <= 0;
    if (!sound) refuse("Materialized refund receipt must be a non-positive reversal graph");
}

// The status is not looked at here: a receipt without originalSaleId is held to these non-negative
// rules even when it is marked voided or refunded. The tolerance lets rounding push the receivable
// or the discount slightly above its limit.
void requireSaleGraph(const Sale& sale) {
    constexpr double tolerance = money::kMatchTolerance;
    bool sound = sale.totalAmount >= 0 && sale.subtotalAmount >= 0 && sale.receivableAmount >= 0 &&
                 sale.receivableAmount <= sale.totalAmount + tolerance && sale.discountAmount >= 0 &&
                 sale.discountAmount <= sale.subtotalAmount + tolerance && sale.taxAmount >= 0;
    for (const SaleTaxLine& line : sale.taxLines) sound = sound && line.amount >= 0;
    for (const SaleLine& line : sale.lines) sound = sound && line.quantity >= 1;
    for (const Payment& payment : sale.payments) sound = sound && payment.amount >= 0;
    if (!sound) refuse("Materialized sale receipt contains an invalid financial graph");
}

void requireCreditTerms(const Sale& sale) {
    if (sale.receivableAmount > 0) {
        // The order of the tests matters: each optional is tested for a value before it is
        // dereferenced.
        const bool complete = sale.customerId && sale.customerName && !text::isBlank(*sale.customerName) &&
                              sale.creditTermsDays && *sale.creditTermsDays >= 0 &&
                              *sale.creditTermsDays <= kMaxCreditTermsDays && sale.dueDate && sale.dueDate->isUtc();
        if (!complete) refuse("Materialized credit sale custody is incomplete");
        const std::int64_t micros = sale.createdAt.microsecondsSinceEpoch();
        // Rounds down to midnight UTC. Adding a day before the second remainder keeps this right
        // before 1970, where % yields a negative value: -1 microsecond goes to the start of 31
        // December 1969, not to 1 January 1970.
        const std::int64_t dayStart = micros - ((micros % kMicrosPerDay) + kMicrosPerDay) % kMicrosPerDay;
        // A sale created on 10 March 2024 at 15:30 UTC with 30 days is due on 9 April 2024 at
        // 00:00 UTC; the due date in the payload must be exactly that instant.
        const DateTime due = DateTime::fromMicros(dayStart + *sale.creditTermsDays * kMicrosPerDay);
        if (!sale.dueDate->isAtSameMomentAs(due)) refuse("Materialized credit due date is inconsistent");
    } else if (sale.creditTermsDays || sale.dueDate) {
        refuse("Materialized non-credit sale must not carry credit terms");
    }
}

void requirePaymentReferences(const Sale& sale, bool refund) {
    std::set<std::pair<std::string, std::string>> external;
    for (const Payment& payment : sale.payments) {
        if (payment.reference) {
            const std::string& reference = *payment.reference;
            if (reference.empty() || text::trim(reference) != reference) {
                refuse("Materialized payment reference must be canonical");
            }
            try {
                // Called only for its refusal: the result is dropped and the payment keeps its
                // reference as received. The StateError is turned into the same exception type as
                // the other refusals.
                ExternalTenderReferencePolicy::normalize(payment.method, reference, false);
            } catch (const StateError& refusal) {
                refuse("Materialized payment reference is unsafe: " + refusal.message());
            }
            // Two mobile money payments with references "AB1" and "ab1" collide, while a card
            // payment with "ab1" does not, because the method is part of the pair. Cash tender
            // evidence is exempt and may repeat.
            if (!isCashTenderEvidence(payment) &&
                !external.emplace(std::string(name(payment.method)), text::asciiLower(reference)).second) {
                refuse("Materialized receipt repeats an external payment reference");
            }
        }
        const bool referenced = payment.reference && !payment.reference->empty();
        if (!refund && payment.method == PaymentMethod::mobileMoney && !referenced) {
            refuse("Materialized mobile money payment requires a reference");
        }
        // This covers cash tender evidence too: a refund payment must carry no reference at all.
        if (refund && payment.reference) refuse("Materialized refund payment cannot reuse an external reference");
    }
}

// Expects every field of the sale to be set already. The refund branch needs no credit check,
// since its graph rules out terms and a positive receivable.
void requireSemantics(const Sale& sale) {
    if (sale.lines.empty()) refuse("Materialized receipt requires a complete line ledger");
    if (sale.status == SaleStatus::draft) refuse("Materialized receipt cannot be a draft");
    const bool refund = sale.originalSaleId.has_value();
    if (refund) {
        requireRefundGraph(sale);
    } else {
        requireSaleGraph(sale);
        requireCreditTerms(sale);
    }
    requirePaymentReferences(sale, refund);
}

}  // namespace

Sale requireSaleFromPayload(const JsonMap& payload, const SyncContext& scope) {
    Sale sale;
    sale.id = canonicalIdentity(at(payload, "id"), "Sale ID");
    const JsonMap& storeId = at(payload, "storeId");
    // A receipt that names no store takes the scope's; a named one is kept as stated. Tenant and
    // branch are taken from the scope without reading the payload.
    sale.storeId = storeId.is_null() ? scope.storeId : canonicalIdentity(storeId, "Sale store ID");
    sale.tenantId = scope.tenantId;
    sale.branchId = scope.branchId;
    sale.operatorId = canonicalIdentity(at(payload, "operatorId"), "Sale operator ID");
    sale.createdAt = canonicalUtcTimestamp(at(payload, "createdAt"), "Sale created timestamp");
    sale.status = saleStatus(at(payload, "status"));
    sale.lines = readLines(payload, sale.id);
    sale.payments = readPayments(payload, sale.id);
    sale.taxLines = readTaxLines(payload);
    // Must follow the three readers above, because it sums the lines, payments and tax lines they
    // stored.
    readTotals(payload, sale);
    // Terms that are not a number count as absent, as does a due date that is not a string or is
    // blank. On a credit sale requireCreditTerms then refuses the receipt, so the gap does not
    // pass unnoticed.
    if (const JsonMap& terms = at(payload, "creditTermsDays"); terms.is_number()) {
        sale.creditTermsDays = saturatedInt(terms.get<double>());
    }
    if (const JsonMap& due = at(payload, "dueDate"); due.is_string() && !text::isBlank(due.get<std::string>())) {
        sale.dueDate = canonicalUtcTimestamp(due, "Sale credit due date");
    }
    sale.deviceId = optionalCanonicalIdentity(at(payload, "deviceId"), "Sale device ID").value_or(scope.deviceId);
    sale.sessionId = optionalCanonicalIdentity(at(payload, "sessionId"), "Sale session ID");
    sale.originalSaleId = optionalCanonicalIdentity(at(payload, "originalSaleId"), "Original sale ID");
    sale.customerId = optionalCanonicalIdentity(at(payload, "customerId"), "Sale customer ID");
    sale.customerName = preservedOptionalText(payload, "customerName", 512);
    sale.notes = preservedOptionalText(payload, "notes", 4096);
    if (const JsonMap& synced = at(payload, "syncedAt"); !synced.is_null()) {
        sale.syncedAt = canonicalUtcTimestamp(synced, "Sale synced timestamp");
    }
    // Stays last: it relies on originalSaleId, the customer and the credit terms, which are filled
    // in only just above.
    requireSemantics(sale);
    return sale;
}

std::optional<Sale> saleFromPayload(const JsonMap& payload, const SyncContext& scope) {
    try {
        return requireSaleFromPayload(payload, scope);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Both conditions count: the same encoded text on a card payment is treated as an external
// reference.
bool isCashTenderEvidence(const Payment& payment) {
    return payment.method == PaymentMethod::cash && CashTenderEvidencePolicy::isEncodedReference(payment.reference);
}

// Keys hold tenant, store, method and the lower-cased reference, but not branch or device, so
// equal references in two branches of one store give equal keys. Lower-casing matches the repeat
// check inside a receipt. Payments without a reference add no key, so the result can be shorter
// than the payment list.
std::vector<std::string> paymentReferenceKeys(const Sale& sale) {
    std::vector<std::string> keys;
    for (const Payment& payment : sale.payments) {
        if (!payment.reference || payment.reference->empty() || isCashTenderEvidence(payment)) continue;
        std::string key = sale.tenantId.value_or("");
        // The separator keeps neighbouring parts apart: without it "ab" with "c" and "a" with "bc"
        // would give one key. It has to be a char, since appending the literal "\0" as a string
        // would add nothing.
        key += '\0';
        key += sale.storeId;
        key += '\0';
        key += name(payment.method);
        key += '\0';
        key += text::asciiLower(*payment.reference);
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace pos::pull
