/*
 * Turns stored sales and refunds into receipt text and into the rows that make up a receipt's
 * summary. Rendering goes one way: a sale is classed as a sale or a refund, its amounts, taxes and
 * payments become labelled entries, and the text renderers write those entries between separators.
 * Amounts come from the stored record, and where tax lines are missing they are rebuilt from the
 * stored totals. Store details, settings and the signed-in operator are read from the shared
 * context and back office at each call, so the same sale can render differently after a settings
 * change. A reprint is the ordinary text with copy marks inserted near the top.
 */
#include "providers/receipts/receipt_text.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core_domain/entities/session_record.h"
#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "core_domain/services/post_to_room_notes.h"

namespace pos {

namespace {

constexpr std::string_view kReceiptSeparator = "------------------------------";
// The UTF-8 bytes of the middle dot, spelled out so the result doesn't depend on the source file's
// encoding.
constexpr std::string_view kReceiptMiddleDot = "\xC2\xB7";

std::string ghs(double amount) { return money::formatGhs(amount); }

// Converted to local time first, so a sale close to midnight carries the shop's date rather than
// the UTC one.
std::string receiptDate(const DateTime& at) {
    const DateTime::Fields f = at.toLocal().fields();
    return fmt::format("{:04d}-{:02d}-{:02d}", f.year, f.month, f.day);
}

std::string receiptTime(const DateTime& at) {
    const DateTime::Fields f = at.toLocal().fields();
    return fmt::format("{:02d}:{:02d}", f.hour, f.minute);
}

std::string receiptDateTime(const DateTime& at) { return receiptDate(at) + " " + receiptTime(at); }

void appendLine(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

// The blank test also covers an absent name, which makes the dereference safe to reach.
std::string customerLabel(const Sale& sale) {
    return text::isBlankOrNull(sale.customerName) ? "Walk-in" : *sale.customerName;
}

// The difference between the stored total and what the stored amounts imply. The price mode is read from the
// amounts themselves (whichever identity they satisfy) so that a later tax settings change cannot invent one.
struct TotalsReading {
    bool inclusive = false;
    // Positive when the stored total is higher than the amounts imply, negative when it is lower.
    double adjustment = 0;
};

// Tries both price modes and keeps the one with the smaller gap. Subtotal 100, tax 20, total 120
// leaves 0 as exclusive and 20 as inclusive, so it reads as exclusive. Subtotal 100, tax 16.67,
// total 100 leaves -16.67 and 0, so it reads as inclusive.
TotalsReading readTotals(const Sale& sale) {
    // Magnitudes, so a refund record (all amounts negative) reads the same way as its sale.
    const double subtotal = std::abs(sale.effectiveSubtotalAmount());
    const double discount = std::abs(sale.discountAmount);
    const double total = std::abs(sale.totalAmount);
    const double exclusive = total - (subtotal - discount + std::abs(sale.effectiveTaxAmount()));
    const double inclusive = total - (subtotal - discount);
    // The strict comparison sends a tie to exclusive. With no tax both gaps are equal, and the
    // adjustment is the same either way.
    if (std::abs(inclusive) < std::abs(exclusive)) return {.inclusive = true, .adjustment = inclusive};
    return {.inclusive = false, .adjustment = exclusive};
}

}  // namespace

ReceiptText::ReceiptText(ControllerContext& context, const BackOffice& backOffice)
    : _context(context), _backOffice(backOffice) {
    // Labels staff by the last six letters or digits of their id in upper case: "staff-00ab12cd"
    // gives "Staff #AB12CD". An id without letters or digits gets the general wording.
    _staffName = [](const std::string& staffId) {
        const std::string alnum = text::keepAsciiAlnum(text::trim(staffId));
        if (alnum.empty()) return std::string("Staff member");
        return "Staff #" + text::asciiUpper(alnum.size() > 6 ? alnum.substr(alnum.size() - 6) : alnum);
    };
}

// --- Labels
// -----------------------------------------------------------------------------------------------------------

std::string ReceiptText::shortReceiptReference(std::string_view value) {
    // Gives six characters after the '#': longer values keep their end, shorter ones are padded
    // with zeros on the left, so "a7" becomes "#0000A7". A value without letters or digits gives
    // "#LOCAL".
    const std::string alnum = text::asciiUpper(text::keepAsciiAlnum(value));
    if (alnum.empty()) return "#LOCAL";
    if (alnum.size() > 6) return "#" + alnum.substr(alnum.size() - 6);
    return "#" + std::string(6 - alnum.size(), '0') + alnum;
}

std::string ReceiptText::formatReceiptRate(double ratePercent) {
    // Whole rates print without decimals, as "15", and others with one, as "2.5". The tolerance
    // keeps a rate that is a hair off a whole number from printing as "15.0".
    if (std::abs(ratePercent - std::round(ratePercent)) < 1e-9) return fmt::format("{:.0f}", std::round(ratePercent));
    return fmt::format("{:.1f}", ratePercent);
}

std::string ReceiptText::receiptPrinterLabel() const { return _backOffice.receiptPrinterLabel(); }

std::string ReceiptText::terminalLabel() const {
    const std::string label = text::trim(_context.terminalProfile.deviceLabel);
    if (!label.empty()) return label;
    return "POS terminal " + shortReceiptReference(_context.syncContext.deviceId);
}

std::string ReceiptText::shiftLabel(const Sale& sale) const {
    const std::string sessionId = text::trim(sale.sessionId.value_or(""));
    if (sessionId.empty()) return "No active shift";
    const SyncContext& scope = _context.syncContext;
    // A shift without a store id is taken as belonging to the current store. One that is not
    // found, or that belongs to another store, falls through to the short reference, so its times
    // are not shown.
    if (const auto shift = _context.repository->getSessionById(sessionId);
        shift && shift->storeId.value_or(scope.storeId) == scope.storeId) {
        // Both wordings show the opening time, including the one for a closed shift.
        return (shift->isOpen() ? "Opened " : "Closed shift ") + receiptTime(shift->openedAt);
    }
    return "Shift " + shortReceiptReference(sessionId);
}

std::string ReceiptText::operatorName(const Sale& sale) const { return _staffName(sale.operatorId); }

std::string ReceiptText::taxLabel() const {
    const auto name = text::trimToNull(_context.storeProfile.taxDisplayName);
    return name ? *name : "Tax";
}

// --- Tax
// ----------------------------------------------------------------------------------------------------------------

std::vector<SaleTaxLine> ReceiptText::fallbackTaxLinesForSale(const Sale& sale, const std::string& taxLabel) {
    // Rebuilds tax lines for a sale stored without them. It first tries the Ghana split and
    // accepts it only if it reproduces the stored tax; otherwise it gives one line with a rate
    // worked out from the amounts. Tax under 0.01 gives no lines.
    const double tax = sale.effectiveTaxAmount();
    if (std::abs(tax) < 0.01) return {};
    // The arithmetic below runs on magnitudes; the sign is put back on each part so that a
    // refund's lines stay negative.
    const double sign = tax >= 0 ? 1.0 : -1.0;
    const TotalsReading totals = readTotals(sale);
    // The amount after discount, held at zero so that a discount above the subtotal cannot produce
    // negative parts.
    const double gross = std::max(0.0, std::abs(sale.effectiveSubtotalAmount()) - std::abs(sale.discountAmount));

    // The Ghana levies split the taxable amount as the checkout does: each part on the gross, the last taking
    // what is left, so the parts always add up to the stored tax.
    struct Component {
        const char* code;
        const char* label;
        double rate;
    };
    // The three rates add up to 20, the figure used in the total below. Changing a rate means
    // changing that 20 and the 120 with it, or the match will fail.
    static constexpr Component kGhana[] = {{"VAT", "VAT", 15.0}, {"NHIL", "NHIL", 2.5}, {"GETFL", "GETFund", 2.5}};
    // Inclusive prices already contain the 20%, so each share is taken out of 120 instead of 100.
    // A gross of 100 gives a tax of 20.00 when exclusive and 16.67 when inclusive.
    const double denominator = totals.inclusive ? 120.0 : 100.0;
    const double ghanaTotal = money::roundToCents(gross * (20.0 / denominator));
    if (gross > 0 && money::amountsMatch(ghanaTotal, std::abs(tax))) {
        std::vector<SaleTaxLine> lines;
        double remaining = std::abs(tax);
        for (std::size_t i = 0; i < std::size(kGhana); ++i) {
            const bool last = i + 1 == std::size(kGhana);
            // Inclusive example with a gross of 100 and a tax of 16.67: VAT is 12.50, NHIL is
            // 2.08, and the last part takes the remaining 2.09 where plain rounding would give
            // 2.08.
            const double part = last ? remaining : money::roundToCents(gross * (kGhana[i].rate / denominator));
            // Rounded after each subtraction so that floating-point residue does not end up in the
            // last part.
            remaining = money::roundToCents(remaining - part);
            lines.push_back({.code = kGhana[i].code,
                             .label = kGhana[i].label,
                             .ratePercent = kGhana[i].rate,
                             .amount = part * sign});
        }
        return lines;
    }
    // The rate is measured against the price before tax, so inclusive prices have the tax taken
    // off first. A gross of 110 with a tax of 10 gives a net of 100 and a rate of 10%.
    const double net = totals.inclusive ? gross - std::abs(tax) : gross;
    // Rounded to one decimal of a percent: 5 on 40 is 0.125, which becomes 125 and then 12.5. A
    // net of zero or less gives a rate of 0 instead of a division by zero.
    const double rate = net > 0 ? std::round(std::abs(tax) / net * 1000.0) / 10.0 : 0.0;
    return {SaleTaxLine{.code = "TAX", .label = taxLabel, .ratePercent = rate, .amount = tax}};
}

// --- Payments
// -----------------------------------------------------------------------------------------------------------

std::string ReceiptText::paymentLabel(const Sale& sale, const Payment& payment) const {
    // Room posting is a property of the whole sale, read from its notes, so it applies to
    // whichever of its payments is asked about.
    return paymentMethodLabel(sale, payment, post_to_room_notes::metadata(sale.notes).has_value());
}

std::string ReceiptText::paymentMethodLabel(const Sale&, const Payment& payment, bool postedToRoom) const {
    // Room posting comes before the stored method. The custom label applies only to the "other"
    // method, and a blank one falls back to the built-in label.
    if (postedToRoom) return "Post to room";
    if (payment.method == PaymentMethod::other) {
        const std::string custom = text::trim(_backOffice.systemSettings().customPaymentMethodLabel);
        if (!custom.empty()) return custom;
    }
    return std::string(label(payment.method));
}

// Builds the payment rows for a sale, or for a refund when reversed is true. Rows follow the
// stored payment order, with any receivable row last.
std::vector<ReceiptEntry> ReceiptText::paymentEntries(const Sale& sale, bool reversed) const {
    std::vector<ReceiptEntry> out;
    // Whole minor units make the tests below exact; a remainder that rounds to zero produces no
    // account row.
    const std::int64_t receivable = money::roundedMinorUnits(sale.receivableAmount);
    const bool postedToRoom = post_to_room_notes::metadata(sale.notes).has_value();
    const auto creditDue = [&] {
        if (sale.dueDate) out.push_back({"Credit due", receiptDate(*sale.dueDate)});
    };

    if (sale.payments.empty()) {
        if (reversed) {
            // A refund without payments may have only reduced what the customer owed. A negative
            // receivable shows that, and it is negated so the row reads as a positive amount.
            out.push_back(receivable < 0 ? ReceiptEntry{"Receivable cancelled", ghs(money::fromMinorUnits(-receivable))}
                                         : ReceiptEntry{"Refund method", "Unspecified"});
        } else if (receivable >= 1) {
            out.push_back({"Payment", "ON ACCOUNT"});
            out.push_back({"Amount on account", ghs(money::fromMinorUnits(receivable))});
            creditDue();
        } else {
            out.push_back({"Payment", "Unspecified"});
        }
        return out;
    }

    // Rows are numbered only when there is more than one payment: "Payment 1" and "Payment 2", but
    // plain "Payment" for a single one.
    const bool several = sale.payments.size() > 1;
    for (std::size_t i = 0; i < sale.payments.size(); ++i) {
        const Payment& payment = sale.payments[i];
        const std::string position = std::to_string(i + 1);
        const std::string prefix = reversed ? (several ? "Refund " + position : "Refund method")
                                            : (several ? "Payment " + position : "Payment");
        std::string reference = text::trim(payment.reference.value_or(""));
        // For cash, the reference field can hold encoded tender evidence. That is data for the
        // rows below, not a reference for the customer, so it is kept out of the "Ref" text.
        if (payment.method == PaymentMethod::cash && text::startsWith(reference, CashTenderEvidencePolicy::kPrefix)) {
            reference.clear();
        }
        // Refund payments can be stored as negative; the row label already says it is a refund, so
        // the amount is shown without a sign.
        std::string entry = paymentMethodLabel(sale, payment, postedToRoom) + " " + ghs(std::abs(payment.amount));
        if (!reference.empty()) entry += " " + std::string(kReceiptMiddleDot) + " Ref " + reference;
        out.push_back({prefix, entry});

        if (reversed || payment.method != PaymentMethod::cash) continue;
        try {
            // Decoding comes before either row is added, so evidence that throws leaves neither
            // "Cash received" nor "Change" behind.
            const auto evidence = CashTenderEvidencePolicy::decode(payment.reference, payment.amount);
            // Without evidence the cash is treated as the exact amount: received equals the
            // payment and change is 0.
            out.push_back({"Cash received", ghs(evidence ? evidence->receivedAmount : payment.amount)});
            out.push_back({"Change", ghs(evidence ? evidence->changeAmount : 0.0)});
        } catch (const std::exception&) {
            // Evidence that does not fit its payment: the tender lines are left out rather than letting one
            // damaged record block every print and reprint of this receipt.
        }
    }
    // The part of a partly paid sale that is still owed, listed after the payments that were made.
    if (!reversed && receivable >= 1) {
        out.push_back({"On account", ghs(money::fromMinorUnits(receivable))});
        creditDue();
    }
    if (reversed && receivable < 0) out.push_back({"Receivable cancelled", ghs(money::fromMinorUnits(-receivable))});
    return out;
}

ReceiptSummary ReceiptText::saleSummary(const Sale& sale) const {
    ReceiptSummary summary;
    summary.amounts.push_back({"Subtotal", ghs(sale.effectiveSubtotalAmount())});
    if (const double discount = std::abs(sale.discountAmount); discount >= 0.01) {
        // The text shows the discount unsigned, while the third value carries it as a negative
        // number.
        summary.amounts.push_back({"Discount", ghs(discount), -discount});
    }
    // Hiding tax drops only these rows. The adjustment below still counts the stored tax, so
    // turning the setting off does not make the tax reappear as an adjustment.
    if (_backOffice.systemSettings().showTaxOnReceipts) {
        // Stored lines win over derived ones, since they record what was charged at the time of
        // sale.
        const auto taxes = sale.taxLines.empty() ? fallbackTaxLinesForSale(sale, taxLabel()) : sale.taxLines;
        for (const SaleTaxLine& tax : taxes) {
            if (std::abs(tax.amount) < 0.01) continue;
            summary.amounts.push_back({tax.label + " (" + formatReceiptRate(tax.ratePercent) + "%)", ghs(tax.amount)});
        }
    }
    // Explains a total that the other amounts do not reach. Subtotal 100 and tax 20 with a total
    // of 121 gives "Adjustment" 1; with a total of 118 it gives "Adjustment discount" 2. Gaps
    // under 0.01 are ignored as rounding.
    const double adjustment = readTotals(sale).adjustment;
    if (adjustment >= 0.01) summary.amounts.push_back({"Adjustment", ghs(adjustment)});
    if (adjustment <= -0.01) summary.amounts.push_back({"Adjustment discount", ghs(-adjustment), adjustment});
    summary.total = {"Total", ghs(sale.totalAmount)};
    summary.payments = paymentEntries(sale, false);
    summary.customer = customerLabel(sale);
    // Notes that hold room posting data are left out here, because renderReceipt prints that data
    // as its own block.
    if (!text::isBlankOrNull(sale.notes) && !post_to_room_notes::metadata(sale.notes)) summary.notes = *sale.notes;
    return summary;
}

// Labels such as "refunded" and "reversed" carry the direction, so the amounts are shown as
// magnitudes whichever sign the record uses.
ReceiptSummary ReceiptText::refundSummary(const Sale& refund) const {
    ReceiptSummary summary;
    if (refund.subtotalAmount != 0) summary.amounts.push_back({"Subtotal refunded", ghs(std::abs(refund.subtotalAmount))});
    if (refund.discountAmount != 0) summary.amounts.push_back({"Discount reversed", ghs(std::abs(refund.discountAmount))});
    const auto taxes = refund.taxLines.empty() ? fallbackTaxLinesForSale(refund, taxLabel()) : refund.taxLines;
    for (const SaleTaxLine& tax : taxes) {
        if (std::abs(tax.amount) >= 0.01) summary.amounts.push_back({tax.label + " refunded", ghs(std::abs(tax.amount))});
    }
    // Used only when there are no tax lines at all, stored or derived; with lines present, this
    // row would state the same tax twice.
    if (refund.taxAmount != 0 && taxes.empty()) summary.amounts.push_back({"Tax refunded", ghs(std::abs(refund.taxAmount))});
    summary.total = {"Refund total", ghs(std::abs(refund.totalAmount))};
    summary.payments = paymentEntries(refund, true);
    summary.customer = customerLabel(refund);
    return summary;
}

ReceiptSummary ReceiptText::summaryOf(const Sale& sale) const {
    // The same test as in renderSaleReceipt. Keep the two in step, or a screen summary and the
    // printed text could treat one record differently.
    return sale.originalSaleId || sale.totalAmount < 0 ? refundSummary(sale) : saleSummary(sale);
}

// --- Receipts
// ---------------------------------------------------------------------------------------------------------

void ReceiptText::writeHeader(std::string& out, const Sale& sale) const {
    // Shared by sale and refund receipts. It ends with a separator, so the caller can start its
    // next section directly.
    appendLine(out, "Date: " + receiptDateTime(sale.createdAt));
    appendLine(out, "Cashier: " + operatorName(sale));
    appendLine(out, "Terminal: " + terminalLabel());
    appendLine(out, "Shift: " + shiftLabel(sale));
    appendLine(out, "Customer: " + customerLabel(sale));
    appendLine(out, kReceiptSeparator);
}

std::string ReceiptText::renderReceipt(const Sale& sale) const {
    const StoreProfile& store = _context.storeProfile;
    const SystemSettings& settings = _backOffice.systemSettings();
    std::string out;
    appendLine(out, store.name);
    appendLine(out, kReceiptSeparator);
    appendLine(out, "SALE RECEIPT");
    appendLine(out, "Receipt: " + receiptNumberForSale(sale));
    writeHeader(out, sale);
    if (const auto phone = text::trimToNull(store.phone)) appendLine(out, "Tel: " + *phone);
    if (const auto address = text::trimToNull(store.address)) appendLine(out, *address);
    appendLine(out, kReceiptSeparator);
    appendLine(out, "ITEMS");
    for (const SaleLine& item : sale.lines) {
        appendLine(out, item.productName);
        // The line amount is worked out here as quantity times unit price: 3 at 2.50 gives 7.50.
        appendLine(out, "  " + std::to_string(item.quantity) + " x " + ghs(item.unitPrice) + "    " +
                            ghs(item.quantity * item.unitPrice));
    }
    appendLine(out, kReceiptSeparator);
    appendLine(out, "SUMMARY");
    // Entries come from the same summary that summaryOf gives for a sale, so figures on screen and
    // on paper share one calculation.
    const ReceiptSummary summary = saleSummary(sale);
    for (const ReceiptEntry& entry : summary.amounts) appendLine(out, entry.line());
    appendLine(out, kReceiptSeparator);
    appendLine(out, summary.total.line());
    for (const ReceiptEntry& entry : summary.payments) appendLine(out, entry.line());

    const auto room = post_to_room_notes::metadata(sale.notes);
    if (room) {
        // Reads one metadata value as text. A missing or null key gives an empty string, and a
        // non-string value goes through dump, because asking nlohmann::json for a string there
        // would throw; a number 204 prints as 204.
        const auto field = [&](const char* key) {
            const auto it = room->find(key);
            if (it == room->end() || it->is_null()) return std::string();
            return it->is_string() ? it->get<std::string>() : it->dump();
        };
        appendLine(out, kReceiptSeparator);
        appendLine(out, "Posted to room: Room " + field("roomNumber"));
        appendLine(out, "Folio: " + field("folioNumber"));
        // Stay and guest lines appear only when they have content, whereas the room and folio
        // lines are printed even if their value is empty.
        if (const std::string stay = text::trim(field("reservationCode")); !stay.empty())
            appendLine(out, "Stay: " + stay);
        if (const std::string guest = text::trim(field("guestName")); !guest.empty())
            appendLine(out, "Guest: " + guest);
        // The sale number is preferred, with the sale id standing in when the number is absent.
        const std::string number = field("sourceSaleNumber");
        appendLine(out, "POS sale: " + (number.empty() ? field("sourceSaleId") : number));
    }
    appendLine(out,
               "Printer: " + text::asciiUpper(settings.receiptPrinterConnectionType) + " / " + receiptPrinterLabel());
    // The time of the sale, not of printing, so a later reprint shows the same value.
    appendLine(out, "Served: " + receiptDateTime(sale.createdAt));
    if (summary.notes) appendLine(out, "Notes: " + *summary.notes);
    if (const auto footer = text::trimToNull(store.receiptFooter)) {
        appendLine(out, kReceiptSeparator);
        appendLine(out, *footer);
    }
    appendLine(out, kReceiptSeparator);
    return collapseBlankRuns(std::move(out));
}

std::string ReceiptText::renderRefundReceipt(const Sale& refund, const std::optional<Sale>& original) const {
    const StoreProfile& store = _context.storeProfile;
    std::string out;
    appendLine(out, store.name);
    appendLine(out, kReceiptSeparator);
    appendLine(out, "REFUND RECEIPT");
    appendLine(out, "Receipt: " + receiptNumberForSale(refund));
    // The original's receipt number is used when the caller supplies that sale, then the bare id
    // stored on the refund, and "Unavailable" if there is neither.
    std::string originalLabel = "Unavailable";
    if (original) {
        originalLabel = receiptNumberForSale(*original);
    } else if (const auto id = text::trimToNull(refund.originalSaleId)) {
        originalLabel = *id;
    }
    appendLine(out, "Original: " + originalLabel);
    writeHeader(out, refund);
    appendLine(out, "ITEMS RETURNED");
    for (const SaleLine& item : refund.lines) {
        appendLine(out, item.productName);
        // Quantities may be stored as negative, so both figures are made positive and the minus is
        // written in front of the amount: -2 at 5.00 shows a quantity of 2 and an amount of 10.00
        // after the minus.
        appendLine(out, "  " + std::to_string(std::abs(item.quantity)) + " x " + ghs(item.unitPrice) + "    -" +
                            ghs(std::abs(item.quantity * item.unitPrice)));
    }
    appendLine(out, kReceiptSeparator);
    appendLine(out, "SUMMARY");
    const ReceiptSummary summary = refundSummary(refund);
    for (const ReceiptEntry& entry : summary.amounts) appendLine(out, entry.line());
    appendLine(out, kReceiptSeparator);
    appendLine(out, summary.total.line());
    for (const ReceiptEntry& entry : summary.payments) appendLine(out, entry.line());
    if (const auto footer = text::trimToNull(store.receiptFooter)) {
        appendLine(out, kReceiptSeparator);
        appendLine(out, *footer);
    }
    appendLine(out, kReceiptSeparator);
    return collapseBlankRuns(std::move(out));
}

std::string ReceiptText::renderSaleReceipt(const Sale& sale, const std::optional<Sale>& originalSale) const {
    // A link to an original sale is enough to make it a refund, even with a total of zero. A
    // negative total does so without a link, and originalSale is then used if given.
    if (sale.originalSaleId || sale.totalAmount < 0) return renderRefundReceipt(sale, originalSale);
    return renderReceipt(sale);
}

std::string ReceiptText::renderSaleReceiptCopy(const Sale& sale, const DateTime& reprintedAt,
                                               const std::optional<Sale>& originalSale) const {
    // The body is rendered afresh rather than read back from an earlier print, so it reflects the
    // current store details and settings.
    const std::string text = renderSaleReceipt(sale, originalSale);
    const auto& op = _context.currentOperator();
    // This names whoever is signed in now, who may differ from the cashier in the header. No
    // operator, or a blank display name, leads to the general wording.
    std::string name = op ? text::trim(op->displayName) : std::string();
    if (name.empty()) name = "Authenticated operator";

    std::string marks;
    appendLine(marks, "*** REPRINT COPY - NOT ORIGINAL ***");
    appendLine(marks, "Reprinted: " + receiptDateTime(reprintedAt));
    appendLine(marks, "Reprinted by: " + name);
    appendLine(marks, kReceiptSeparator);

    // After the second line (store name and separator), or at the end of a shorter text.
    std::size_t at = 0;
    // Leaves "at" just past the second newline. In "Shop\n---\nSALE" the newlines are at 4 and 8,
    // so the marks go in at 9, before "SALE".
    for (int found = 0; found < 2; ++found) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos) {
            at = std::string::npos;
            break;
        }
        at = lf + 1;
    }
    std::string copy = text;
    if (at == std::string::npos) {
        // Ends an unfinished last line first, so that the marks start on a line of their own.
        if (!copy.empty() && copy.back() != '\n') copy += '\n';
        copy += marks;
    } else {
        copy.insert(at, marks);
    }
    return collapseBlankRuns(std::move(copy));
}

std::string ReceiptText::collapseBlankRuns(std::string text) {
    std::string out;
    out.reserve(text.size());
    std::size_t run = 0;
    // Keeps at most two newlines in a row, which is one blank line: four newlines between two
    // words become two. Any other character, a space included, resets the count, so lines holding
    // only spaces are kept.
    for (const char c : text) {
        run = c == '\n' ? run + 1 : 0;
        if (run <= 2) out += c;
    }
    return out;
}

}  // namespace pos
