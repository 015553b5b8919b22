/*
 * Decides whether a batch of refunds may be written, by measuring each refund against its stored
 * original and the refunds already stored for it. _assertRefundMutationsAvailable drives the work:
 * it loads the original and its earlier refunds, has the receipt checked for reason, lines, money
 * and tenders, finds out whether the original is now fully returned, and last compares the stock
 * movements. Refund receipts carry negative quantities and amounts; the helpers flip the sign, so
 * the sums compared here are positive, with money in minor units. A broken rule throws StateError,
 * and the functions here issue no writes of their own.
 */
#include "data_local/store/sqlite_local_store.h"

#include <cmath>
#include <map>
#include <set>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/enums/refund_reason.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/sales/sale_row.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

constexpr std::string_view kReturnReasonPrefix = "Return reason [";
constexpr std::string_view kReasonDetailSeparator = " \u2022 ";
// Both limits count UTF-16 code units. The first comes on top of the length of the original sale's
// id, so an id of 36 units allows notes of 512 + 36 = 548.
constexpr std::size_t kRefundEvidenceMaxLength = 512;
constexpr std::size_t kRefundDetailMaxLength = 160;

// Quantities by product in first-seen order.
class ProductQuantities {
public:
    void add(const std::string& productId, std::int64_t quantity) {
        const auto [entry, inserted] = _byProduct.emplace(productId, 0);
        if (inserted) _order.push_back(productId);
        entry->second += quantity;
    }
    // An unknown product counts as 0, so a product not yet returned compares like any other.
    std::int64_t of(const std::string& productId) const {
        const auto found = _byProduct.find(productId);
        return found == _byProduct.end() ? 0 : found->second;
    }
    bool contains(const std::string& productId) const { return _byProduct.count(productId) > 0; }
    const std::vector<std::string>& products() const { return _order; }

private:
    std::map<std::string, std::int64_t> _byProduct;
    std::vector<std::string> _order;
};

// A product may stand on several lines of one receipt (scanned twice, or at two prices); refunds count it whole.
ProductQuantities soldQuantities(const Sale& original) {
    ProductQuantities sold;
    for (const SaleLine& line : original.lines) sold.add(line.productId, line.quantity);
    return sold;
}

// Refund lines hold negative quantities, so the sign is flipped: lines of -2 and -1 for one
// product give 3. The value is made 64-bit before it is negated, so the smallest 32-bit quantity
// would not overflow.
ProductQuantities returnedQuantities(const std::vector<const Sale*>& refunds) {
    ProductQuantities returned;
    for (const Sale* refund : refunds) {
        for (const SaleLine& line : refund->lines) returned.add(line.productId, -std::int64_t{line.quantity});
    }
    return returned;
}

// Puts later customer settlements under the same tender keys as payments taken at the sale, so
// both can be summed in one map.
PaymentMethod paymentMethodOfSettlement(CustomerPaymentMethod method) {
    switch (method) {
        case CustomerPaymentMethod::cash:
            return PaymentMethod::cash;
        case CustomerPaymentMethod::mobileMoney:
            return PaymentMethod::mobileMoney;
        case CustomerPaymentMethod::card:
            return PaymentMethod::card;
        case CustomerPaymentMethod::bankTransfer:
            return PaymentMethod::bankTransfer;
        case CustomerPaymentMethod::other:
            return PaymentMethod::other;
    }
    // Reached for a value outside the named enumerators, which a C++ enum can hold.
    return PaymentMethod::other;
}

// The index of the original line a refund line reverses: same product, name and price; npos when none.
std::size_t matchingOriginalLine(const Sale& original, const SaleLine& line) {
    if (!std::isfinite(line.unitPrice)) return std::string::npos;
    for (std::size_t i = 0; i < original.lines.size(); ++i) {
        const SaleLine& sold = original.lines[i];
        if (sold.productId == line.productId && sold.productName == line.productName && std::isfinite(sold.unitPrice) &&
            money::amountsMatch(sold.unitPrice, line.unitPrice)) {
            return i;
        }
    }
    return std::string::npos;
}

// The four figures of a receipt in minor units. The defaulted equality lets the final refund be
// compared with the original on all four at once.
struct RefundMoney {
    std::int64_t subtotal = 0, discount = 0, tax = 0, total = 0;
    bool operator==(const RefundMoney&) const = default;
};

RefundMoney originalMoney(const Sale& original) {
    return {money::requireMinorUnits(original.subtotalAmount, "Original subtotal"),
            money::requireMinorUnits(original.discountAmount, "Original discount"),
            money::requireMinorUnits(original.effectiveTaxAmount(), "Original tax"),
            money::requireMinorUnits(original.totalAmount, "Original total")};
}

// Positive amounts returned so far.
RefundMoney returnedMoney(const std::vector<const Sale*>& refunds) {
    RefundMoney sum;
    for (const Sale* refund : refunds) {
        sum.subtotal = money::addMinorUnits(
            sum.subtotal, -money::requireMinorUnits(refund->subtotalAmount, "Refund subtotal"), "Refund subtotal");
        sum.discount = money::addMinorUnits(
            sum.discount, -money::requireMinorUnits(refund->discountAmount, "Refund discount"), "Refund discount");
        sum.tax = money::addMinorUnits(sum.tax, -money::requireMinorUnits(refund->effectiveTaxAmount(), "Refund tax"),
                                       "Refund tax");
        sum.total = money::addMinorUnits(sum.total, -money::requireMinorUnits(refund->totalAmount, "Refund total"),
                                         "Refund total");
    }
    return sum;
}

// A negative sum is refused as well as one that is too large; where the original figure is 0, just
// 0 passes.
bool withinOriginal(std::int64_t returned, std::int64_t original) { return returned >= 0 && returned <= original; }

}  // namespace

// Checks each pair of original and refund in the batch and returns the ids of the originals that
// this batch completes, whose update may change the status alone. The first broken rule throws, so
// a returned list means that all pairs passed.
std::vector<std::string> SqliteLocalStore::_assertRefundMutationsAvailable(
    const SaleRefundMap& refundSaleIdsByOriginalSaleId, const SaleIndex& salesById,
    const std::vector<StockMovement>& stockMovements) {
    std::vector<std::string> statusOnlyOriginals;
    std::set<std::string> originalsSeen;
    for (const auto& [originalSaleId, refundSaleId] : refundSaleIdsByOriginalSaleId) {
        _requireCanonicalMutationId(originalSaleId, "Original sale ID");
        _requireCanonicalMutationId(refundSaleId, "Refund sale ID");
        if (originalSaleId == refundSaleId) throw StateError("A refund receipt cannot replace its original sale");
        // Two refunds of one original in one batch would each be measured without the other.
        if (!originalsSeen.insert(originalSaleId).second) {
            throw StateError("Refund batch names original sale " + originalSaleId + " more than once");
        }
        const auto refundEntry = salesById.find(refundSaleId);
        // The refund must be in the batch itself, carry the refunded status and point back to the
        // same original.
        if (refundEntry == salesById.end() || refundEntry->second->status != SaleStatus::refunded ||
            refundEntry->second->originalSaleId != originalSaleId) {
            throw StateError("Refund batch must include a matching refund receipt");
        }
        const Sale& refund = *refundEntry->second;
        // The original is taken from the store, not from the batch, so the refund is measured
        // against what was recorded and the batch's own copy is judged against it later.
        const std::optional<HydratedSale> stored = _findStoredSale(originalSaleId);
        if (!stored) throw StateError("Original sale is not recorded: " + originalSaleId);
        const Sale& original = stored->sale;
        // A sale that is already refunded in full, or that is itself a refund of another sale,
        // cannot be refunded.
        if (original.status != SaleStatus::completed || original.originalSaleId) {
            throw StateError("Original sale is no longer refundable");
        }

        std::vector<Sale> earlierRefunds;
        // Earlier refunds come from the store too, since the limits apply to their sum with the
        // new one. The id breaks ties between equal times, so the order is fixed.
        CachedStatement query =
            _statement(sale_row::select() + " WHERE sale.original_sale_id = ? AND sale.status = ? ORDER BY " +
                       sql::chronologicalOrder("created_at", false) + ", id ASC");
        query.bind(1, originalSaleId);
        query.bind(2, std::string(name(SaleStatus::refunded)));
        while (query.executeStep()) earlierRefunds.push_back(_hydrateSale(query));

        _assertCumulativeRefundReceipt(original, earlierRefunds, refund);
        std::vector<Sale> allRefunds = earlierRefunds;
        allRefunds.push_back(refund);
        // Computed after the receipt check, which has by then ruled out returns above the sold
        // quantities.
        const bool completes = _refundCompletesOriginalQuantities(original, allRefunds);

        const auto update = salesById.find(originalSaleId);
        // The original's status must move together with the last refund: a completing batch has to
        // carry the original marked as refunded, and a partial one must leave the original out
        // altogether.
        if (completes) {
            if (update == salesById.end() || update->second->status != SaleStatus::refunded ||
                update->second->originalSaleId) {
                throw StateError("Final refund batch must mark the original sale as refunded");
            }
            _assertRefundOriginalStatusOnlyMutation(*stored, *update->second);
            statusOnlyOriginals.push_back(originalSaleId);
        } else if (update != salesById.end()) {
            throw StateError("Partial refund must not mutate the original receipt status");
        }
        _assertCumulativeRefundStockRestoration(completes, original, earlierRefunds, refund, stockMovements);
    }
    return statusOnlyOriginals;
}

// Checks the new refund alone first, for reason, shop, operator, customer and sign, then together
// with the earlier ones for lines, quantities, value and tenders. The order matters: later steps
// rely on lines already matched to the original and on tenders already known to have been
// received.
void SqliteLocalStore::_assertCumulativeRefundReceipt(const Sale& original, const std::vector<Sale>& earlierRefunds,
                                                      const Sale& refund) {
    _assertRefundReasonEvidence(refund, original.id);
    if (refund.tenantId != original.tenantId || refund.storeId != original.storeId) {
        throw StateError("Refund receipt must remain inside the original sale shop boundary");
    }
    if (text::isBlank(refund.operatorId) || text::isBlankOrNull(refund.sessionId)) {
        throw StateError("Refund receipt must identify its operator and active shift");
    }
    if (refund.customerId != original.customerId || refund.customerName != original.customerName ||
        refund.createdAt.isBefore(original.createdAt)) {
        throw StateError("Refund receipt does not preserve original sale custody");
    }
    // At least one line is required, each with a quantity below zero. Payments may be absent or
    // zero, as when a refund just cancels debt, but none may be positive or carry a reference.
    bool negative = !refund.lines.empty();
    for (const SaleLine& line : refund.lines) negative = negative && line.quantity < 0;
    for (const Payment& payment : refund.payments) {
        negative = negative && payment.amount <= 0 && text::isBlankOrNull(payment.reference);
    }
    if (!negative) throw StateError("Refund receipt must contain a negative reversal graph");

    // Holds pointers into `earlierRefunds` and to `refund`, which must stay in place while the
    // list is used.
    std::vector<const Sale*> receipts;
    for (const Sale& earlier : earlierRefunds) receipts.push_back(&earlier);
    receipts.push_back(&refund);
    for (const Sale* receipt : receipts) {
        if (receipt->originalSaleId != original.id || receipt->status != SaleStatus::refunded) {
            throw StateError("Refund history contains an invalid receipt");
        }
        // Kept per receipt: one refund may not reverse the same original line twice, while a later
        // refund may come back to it. As equal original lines share one index, a refund of both
        // has to put their quantities on one line.
        std::set<std::size_t> reversedLines;
        for (const SaleLine& line : receipt->lines) {
            const std::size_t matched = matchingOriginalLine(original, line);
            if (matched == std::string::npos || line.quantity >= 0 || !reversedLines.insert(matched).second) {
                throw StateError("Refund line does not match the original receipt");
            }
        }
    }
    const ProductQuantities sold = soldQuantities(original);
    const ProductQuantities returned = returnedQuantities(receipts);
    // Going through the sold products is enough, because the lines above were all matched to a
    // product of the original. With 5 sold and 3 returned earlier, a refund of 3 more makes 6 and
    // is refused.
    for (const std::string& productId : sold.products()) {
        if (!withinOriginal(returned.of(productId), sold.of(productId))) {
            throw StateError("Refund quantity exceeds the original receipt");
        }
    }

    const RefundMoney returnedSoFar = returnedMoney(receipts);
    const RefundMoney originalValue = originalMoney(original);
    // Each figure has its own limit, so a low tax cannot make up for a subtotal that is too high.
    // For a total of 1000 with 400 returned earlier, at most 600 is left.
    if (!withinOriginal(returnedSoFar.subtotal, originalValue.subtotal) ||
        !withinOriginal(returnedSoFar.discount, originalValue.discount) ||
        !withinOriginal(returnedSoFar.tax, originalValue.tax) ||
        !withinOriginal(returnedSoFar.total, originalValue.total)) {
        throw StateError("Cumulative refund exceeds the original sale value");
    }

    // Money taken by tender, at the sale and in later settlements of its debt. A sale of 1000 paid
    // 600 in cash, with 400 settled by card afterwards, gives cash 600 and card 400, and refunds
    // may draw on either.
    std::map<PaymentMethod, std::int64_t> received;
    for (const Payment& payment : original.payments) {
        received[payment.method] = money::addMinorUnits(
            received[payment.method], money::requireMinorUnits(payment.amount, "Original payment"), "Original payment");
    }
    for (const CustomerPayment& settlement :
         getCustomerPayments(original.id, original.tenantId, original.storeId, original.branchId)) {
        const PaymentMethod method = paymentMethodOfSettlement(settlement.method);
        received[method] = money::addMinorUnits(
            received[method], money::requireMinorUnits(settlement.amount, "Customer settlement amount"),
            "Customer settlement amount");
    }

    std::map<PaymentMethod, std::int64_t> refunded;
    std::int64_t cancelled = 0;
    for (const Sale* receipt : receipts) {
        const std::int64_t receivable =
            money::requireMinorUnits(receipt->receivableAmount, "Refund receivable cancellation");
        // A refund's receivable is zero or negative, a negative one cancelling debt of the
        // original; it is added to `cancelled` as a positive amount.
        if (receivable >= 1) throw StateError("Refund cannot create customer receivable");
        for (const Payment& payment : receipt->payments) {
            // Checked before the tender enters `refunded`, so the later lookups in `received` find
            // an entry for each refunded tender instead of creating one.
            if (!received.count(payment.method)) throw StateError("Refund uses a tender the customer never paid");
            refunded[payment.method] =
                money::addMinorUnits(refunded[payment.method],
                                     -money::requireMinorUnits(payment.amount, "Refund payment"), "Refund payment");
        }
        cancelled = money::addMinorUnits(cancelled, -receivable, "Refund receivable cancellation");
    }

    const std::int64_t receivable = money::requireMinorUnits(original.receivableAmount, "Original customer receivable");
    const std::int64_t settled = customerSettledMinorForSale(original);
    // Debt that the customer has already settled cannot be cancelled too. With a receivable of 400
    // and 150 settled, refunds may cancel at most 250 between them.
    if (settled < 0 || cancelled < 0 || receivable < settled + cancelled) {
        throw StateError("Refund cancels customer receivable that was already settled");
    }
    std::int64_t refundedTotal = 0;
    for (const auto& [method, amount] : refunded) {
        if (amount > received[method]) throw StateError("Refund exceeds money actually received from the customer");
        refundedTotal = money::addMinorUnits(refundedTotal, amount, "Refund payment");
    }
    // What goes back to the customer plus the debt cancelled must equal the value returned: 600 in
    // cash and 400 of cancelled debt account for a total of 1000.
    if (money::addMinorUnits(refundedTotal, cancelled, "Refund payment") != returnedSoFar.total) {
        throw StateError("Refund tender and receivable cancellation do not reconcile");
    }

    std::vector<Sale> all(earlierRefunds);
    all.push_back(refund);
    // A partial refund ends here, having met the upper limits. The last one must also use up what
    // is left exactly, so that no cent remains on a sale marked as refunded.
    if (!_refundCompletesOriginalQuantities(original, all)) return;
    if (!(returnedSoFar == originalValue)) {
        throw StateError("Final refund must consume the exact remaining original value");
    }
    if (receivable - settled < 0 || receivable != settled + cancelled) {
        throw StateError("Final refund must cancel every remaining receivable cent");
    }
    // Goes through the tenders received, so one that was never paid back shows up as 0 against its
    // amount. A tender whose received sum is 0 needs no refund.
    for (const auto& [method, amount] : received) {
        const auto paidBack = refunded.find(method);
        if ((paidBack == refunded.end() ? 0 : paidBack->second) != amount) {
            throw StateError("Final refund must return every cent actually paid");
        }
    }
}

// Compares quantities by product, not by line, so two lines of one product count together: 2 and 1
// sold are complete once 3 are back. Called for the batch and again inside the receipt check with
// the same receipts, so both reach the same answer.
bool SqliteLocalStore::_refundCompletesOriginalQuantities(const Sale& original, const std::vector<Sale>& refunds) {
    std::vector<const Sale*> receipts;
    for (const Sale& refund : refunds) receipts.push_back(&refund);
    const ProductQuantities sold = soldQuantities(original);
    const ProductQuantities returned = returnedQuantities(receipts);
    for (const std::string& productId : sold.products()) {
        if (sold.of(productId) != returned.of(productId)) return false;
    }
    return true;
}

// Compares the batch's copy of the original with the stored one. The caller has already required
// the refunded status, so this guards the rest, with the sync time compared on its own.
void SqliteLocalStore::_assertRefundOriginalStatusOnlyMutation(const HydratedSale& stored, const Sale& updated) {
    // Unreadable stored tax lines cannot be compared; only the status is written back, so they stay as stored.
    if (!_replayImmutableGraphMatches(stored.sale, updated, stored.taxLinesReadable) ||
        !_sameNullableInstant(stored.sale.syncedAt, updated.syncedAt)) {
        throw StateError("Refund batch may only change the original receipt status");
    }
}

// The notes must be exactly two lines: the custody line naming the original sale, then "Return
// reason [", a reason, "]: ", its label and optionally the separator with a detail. They are taken
// apart from left to right, each step relying on the one before.
void SqliteLocalStore::_assertRefundReasonEvidence(const Sale& refund, const std::string& originalSaleId) {
    const std::string notes = text::trim(refund.notes.value_or(""));
    // The custody line names the original sale, whose id has a limit of its own: the limit is on what the notes
    // add to it, so a shop whose ids run to hundreds of characters keeps the same room for the reason.
    if (text::utf16Length(notes) > kRefundEvidenceMaxLength + text::utf16Length(originalSaleId)) {
        throw StateError("Refund receipt reason evidence is too long");
    }
    const std::size_t lineBreak = notes.find('\n');
    const std::string custody = notes.substr(0, lineBreak);
    const std::string reasonLine = lineBreak == std::string::npos ? "" : notes.substr(lineBreak + 1);
    // A missing line break or a second one is refused. The custody line must match in full, so an
    // id that merely begins like the original's does not pass.
    if (lineBreak == std::string::npos || reasonLine.find('\n') != std::string::npos ||
        (custody != "Partial refund for " + originalSaleId && custody != "Final refund for " + originalSaleId)) {
        throw StateError("Refund receipt must preserve original-sale custody");
    }
    if (!text::startsWith(reasonLine, kReturnReasonPrefix)) {
        throw StateError("Refund receipt must record a return reason");
    }
    const std::size_t close = reasonLine.find("]: ");
    // The prefix is 15 characters long, so a closing bracket found at 15 would mean an empty
    // reason.
    if (close == std::string::npos || close <= kReturnReasonPrefix.size()) {
        throw StateError("Refund receipt return reason is malformed");
    }
    const std::optional<RefundReason> reason =
        refundReasonTryParse(reasonLine.substr(kReturnReasonPrefix.size(), close - kReturnReasonPrefix.size()));
    if (!reason) throw StateError("Refund receipt return reason is unsupported");

    // Skips the three characters of "]: ".
    const std::string rest = reasonLine.substr(close + 3);
    const std::string reasonLabel(label(*reason));
    std::optional<std::string> detail;
    // The text must be the label that belongs to the parsed reason, alone or followed by the
    // separator and a detail; this keeps the reason and its wording from disagreeing.
    if (rest != reasonLabel) {
        const std::string labelWithSeparator = reasonLabel + std::string(kReasonDetailSeparator);
        if (!text::startsWith(rest, labelWithSeparator)) {
            throw StateError("Refund receipt return reason label is inconsistent");
        }
        detail = rest.substr(labelWithSeparator.size());
    }
    if (detail && (text::utf16Length(*detail) > kRefundDetailMaxLength || text::hasControlCharacters(*detail))) {
        throw StateError("Refund receipt reason detail must be 160 characters or fewer without control characters");
    }
    // The other reason says nothing by itself, so here a blank detail counts as missing.
    if (*reason == RefundReason::other && text::isBlankOrNull(detail)) {
        throw StateError("Refund receipt Other reason requires detail");
    }
}

// Compares stock by product: what the original sale took out, what earlier refunds put back and
// what this batch puts back. The amounts sold come from the stored movements, not from the receipt
// lines, so a product whose sale moved no stock needs no restoring movement.
void SqliteLocalStore::_assertCumulativeRefundStockRestoration(bool completes, const Sale& original,
                                                               const std::vector<Sale>& earlierRefunds,
                                                               const Sale& refund,
                                                               const std::vector<StockMovement>& stockMovements) {
    CachedStatement ledger =
        _statement("SELECT product_id, quantity_delta FROM stock_movements WHERE sale_id = ? AND type = ?");
    ProductQuantities sold;
    ledger.bind(1, original.id);
    ledger.bind(2, std::string(name(StockMovementType::sale)));
    while (ledger.executeStep()) {
        const std::int64_t delta = ledger.getColumn(1).getInt64();
        // A sale's movements take stock out, so they must be negative; the sign is flipped so that
        // a delta of -5 counts as 5 sold.
        if (delta >= 0) throw StateError("Original sale stock ledger is not reversible");
        sold.add(ledger.getColumn(0).getString(), -delta);
    }
    ProductQuantities restoredBefore;
    for (const Sale& earlier : earlierRefunds) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset, and
        // the same statement serves each receipt in turn.
        ledger.reset();
        ledger.bind(1, earlier.id);
        ledger.bind(2, std::string(name(StockMovementType::refund)));
        while (ledger.executeStep()) {
            const std::int64_t delta = ledger.getColumn(1).getInt64();
            if (delta < 1) throw StateError("Refund stock history contains an invalid movement");
            restoredBefore.add(ledger.getColumn(0).getString(), delta);
        }
    }
    const ProductQuantities returnedNow = returnedQuantities({&refund});

    ProductQuantities restoredNow;
    const std::string reference = "Refund of " + original.id;
    for (const StockMovement& movement : stockMovements) {
        // The batch may hold movements of other sales, which are passed over. One that names this
        // refund must agree with it in type, place, device, operator and reference, or the batch
        // is refused.
        if (movement.saleId != refund.id) continue;
        const bool belongs = movement.type == StockMovementType::refund && movement.quantityDelta > 0 &&
                             movement.tenantId == refund.tenantId && movement.storeId == refund.storeId &&
                             movement.branchId == refund.branchId && movement.deviceId == refund.deviceId &&
                             movement.operatorId == refund.operatorId && movement.reference == reference;
        if (!belongs) throw StateError("Refund stock movement does not belong to the refund receipt");
        restoredNow.add(movement.productId, movement.quantityDelta);
    }

    for (const std::string& productId : sold.products()) {
        // This refund's movements must equal its own returned quantities, so a shortfall cannot be
        // hidden behind what earlier refunds restored.
        if (restoredNow.of(productId) != returnedNow.of(productId)) {
            throw StateError("Refund stock movement does not match the returned inventory quantity");
        }
        const std::int64_t restored = restoredNow.of(productId) + restoredBefore.of(productId);
        // With 5 taken out and 2 restored earlier, this refund may restore up to 3, and must
        // restore exactly 3 when it completes the original.
        if (restored > sold.of(productId) || (completes && restored != sold.of(productId))) {
            throw StateError("Cumulative stock restoration does not match the original sale ledger");
        }
    }
    // The loop above follows the products sold, so a restored product missing from the sale's
    // ledger would go unnoticed without this second pass.
    for (const std::string& productId : restoredNow.products()) {
        if (!sold.contains(productId)) throw StateError("Refund restores stock that the sale did not decrement");
    }
}

}  // namespace pos
