/*
 * Turns a basket and a completion request into a stored sale with its lines, payments, stock
 * movements and sync tasks. The figures, credit terms, tenders and session are checked first, then
 * the records are built in memory, and a single repository call commits them together. The basket
 * is emptied only after that commit, so a failure on the way leaves it as it was. Money is
 * compared in whole minor units or through the money helpers. Sale records take the receipt time,
 * which a request may override, while stock records take the clock's time.
 */
#include <cmath>

#include "core_domain/services/post_to_room_notes.h"
#include "core_domain/errors.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "sales/checkout_service.h"
#include "sales/checkout_service/receipt_rules.h"
#include "sales/checkout_service/tenders.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// The error text in requireCreditTerms repeats this limit as a literal, so the two have to change
// together.
constexpr int kMaxCreditTermsDays = 3650;
// The product is 86,400,000,000, beyond 32 bits, hence the 64-bit literals. It also makes the
// multiplication by an int number of days run in 64 bits.
constexpr std::int64_t kMicrosPerDay = 86'400LL * 1'000'000LL;

// The quantity range comes first, so that the line total is computed from a sensible count. The
// total gets its own check because a finite price times a quantity can still overflow to infinity.
void requireSaleableLines(const std::vector<CartLine>& lines) {
    for (const CartLine& line : lines) {
        if (line.quantity < 1 || line.quantity > checkout::kMaxReceiptLineQuantity) {
            throw StateError("Sale line quantity is outside the supported range");
        }
        const double price = line.product.unitPrice;
        if (!checkout::isFiniteNonNegative(price)) throw StateError("Sale line price must be finite and non-negative");
        if (!checkout::isFiniteNonNegative(price * static_cast<double>(line.quantity))) {
            throw StateError("Sale line total must be finite and non-negative");
        }
        // Refunds work in whole pesewas; a figure between them would let the sale through and block its refund.
        money::requireMinorUnits(price, "Sale line price");
    }
}

// Subtotal, discount, tax and total as the controller computed them, against the basket and each other.
void requireConsistentFigures(const SaleCompletionRequest& request, double lineSum) {
    if (!checkout::isFiniteNonNegative(request.subtotalAmount)) {
        throw StateError("Sale subtotal must be finite and non-negative");
    }
    if (!money::amountsMatch(request.subtotalAmount, lineSum)) {
        throw StateError("Sale subtotal does not match the basket lines");
    }
    money::requireMinorUnits(request.subtotalAmount, "Sale subtotal");
    if (!checkout::isFiniteNonNegative(request.discountAmount) ||
        !checkout::notAboveAmount(request.discountAmount, request.subtotalAmount)) {
        throw StateError("Sale discount is outside the supported range");
    }
    money::requireMinorUnits(request.discountAmount, "Sale discount");
    if (!checkout::isFiniteNonNegative(request.taxAmount)) throw StateError("Sale tax must be finite and non-negative");
    money::requireMinorUnits(request.taxAmount, "Sale tax");
    double taxLineSum = 0;
    for (const SaleTaxLine& line : request.taxLines) {
        if (!checkout::isSoundTaxLine(line)) throw StateError("Sale tax line contains invalid data");
        money::requireMinorUnits(line.amount, "Sale tax line");
        taxLineSum += line.amount;
    }
    // A tax total without a breakdown is accepted; once there are tax lines, they have to add up
    // to it.
    if (!request.taxLines.empty() && !money::amountsMatch(taxLineSum, request.taxAmount)) {
        throw StateError("Sale tax lines do not match the recorded tax total");
    }
    if (!checkout::isFiniteNonNegative(request.totalAmount)) {
        throw StateError("Sale total must be finite and non-negative");
    }
    // Tax added at checkout, or already inside tax-inclusive prices.
    const double net = request.subtotalAmount - request.discountAmount;
    if (!money::amountsMatch(request.totalAmount, net + request.taxAmount) &&
        !money::amountsMatch(request.totalAmount, net)) {
        throw StateError("Sale total does not match the subtotal, discount, and tax");
    }
}

// Both fields are set for a credit sale and both are empty otherwise.
struct CreditTerms {
    std::optional<int> days;
    std::optional<DateTime> dueDate;
};

// The receivable, in minor units, decides the case. At 0 the request must carry no terms at all;
// above 0 it needs a customer ID, a customer name and terms, and the due date follows from the
// receipt time. Callers rule out a negative receivable beforehand.
CreditTerms requireCreditTerms(const SaleCompletionRequest& request, std::int64_t receivable,
                               const DateTime& receiptTime) {
    if (receivable == 0) {
        if (request.creditTermsDays) throw StateError("Non-credit sale must not carry receivable terms");
        return {};
    }
    if (text::isBlankOrNull(request.customerId) || text::isBlankOrNull(request.customerName)) {
        throw StateError("Credit sale requires a selected customer");
    }
    // Zero days is a valid term and differs from absent terms, which are refused for a credit
    // sale.
    if (!request.creditTermsDays || *request.creditTermsDays < 0 || *request.creditTermsDays > kMaxCreditTermsDays) {
        throw StateError("Credit sale requires payment terms between 0 and 3650 days");
    }
    return {request.creditTermsDays, creditDueDate(receiptTime, *request.creditTermsDays)};
}

}  // namespace

// The time of day is dropped in UTC before the days are added, so all receipts of one UTC day with
// equal terms fall due together. A receipt at 17:45 UTC on the 10th with 5 days is due at the
// start of the 15th, UTC.
DateTime creditDueDate(const DateTime& receiptTime, int termsDays) {
    const DateTime::Fields day = receiptTime.toUtc().fields();
    return DateTime::utc(day.year, day.month, day.day).addMicros(termsDays * kMicrosPerDay);
}

CheckoutService::CheckoutService(PosRepository& repository, SyncCoordinator& syncCoordinator, const Clock& clock)
    : _repository(repository), _syncCoordinator(syncCoordinator), _clock(clock) {}

// Nothing is awaited inside, so the sale runs from check to commit without a suspension point. An
// exception from _completeSale is held by the task and reaches the caller when the task is
// awaited.
QCoro::Task<Sale> CheckoutService::completeSale(Cart& cart, SaleCompletionRequest request) {
    co_return _completeSale(cart, request);
}

// The order matters: whatever can refuse the sale runs before the commit, and the basket is
// cleared after it. The lines are held in a local vector, so the records are all built from one
// reading of the basket.
Sale CheckoutService::_completeSale(Cart& cart, const SaleCompletionRequest& request) {
    const std::vector<CartLine> lines = cart.lines();
    if (lines.empty()) throw StateError("Cannot complete an empty sale");
    const std::string& saleId = canonical_id::require(request.saleId, "Sale ID");
    requireSaleableLines(lines);
    requireConsistentFigures(request, cartLinesSubtotal(lines));

    const DateTime now = _clock.nowUtc();
    // A supplied creation time dates the sale, its payments, its credit term and the IDs built
    // from them. The stock records keep the clock's time, so a backdated receipt does not backdate
    // the stock change.
    const DateTime receiptTime = request.createdAtOverride ? request.createdAtOverride->toUtc() : now;
    const std::int64_t receivable = money::requireMinorUnits(request.receivableAmount, "Customer receivable amount");
    const std::int64_t total = money::requireMinorUnits(request.totalAmount, "Sale total");
    // As integers the two amounts compare exactly. Equality is allowed and means that the whole
    // sale goes on account.
    if (receivable < 0 || receivable > total) {
        throw StateError("Customer receivable amount is outside the sale total");
    }
    const CreditTerms terms = requireCreditTerms(request, receivable, receiptTime);
    // The override is applied to each tender in the payment loop below, so two tenders would end
    // up with the same payment ID.
    if (request.paymentIdOverride && request.paymentTenders && request.paymentTenders->size() >= 2) {
        throw StateError("Payment ID override is only supported for a single-payment receipt");
    }
    const std::vector<CheckoutTender> tenders =
        checkout::normalizeCheckoutTenders({.paymentMethod = request.paymentMethod,
                                            .paymentReference = request.paymentReference,
                                            .paymentTenders = request.paymentTenders,
                                            .totalAmount = request.totalAmount,
                                            .receivableAmount = money::fromMinorUnits(receivable)});
    // A reference may settle only one sale within the store and tenant, so each one is looked up
    // before anything is written. Cash evidence is left out because it is made from the amount and
    // the cash received, which two ordinary sales can share. Room charges are exempt as well,
    // recognised by the method together with the sale notes.
    for (const CheckoutTender& tender : tenders) {
        if (!tender.paymentReference || checkout::isCashEvidenceTender(tender.method, tender.paymentReference) ||
            post_to_room_notes::isRoomChargePayment(tender.method, request.notes)) {
            continue;
        }
        if (const std::optional<Sale> recorded = _repository.findSaleByPaymentReference(
                tender.method, *tender.paymentReference, request.storeId, request.tenantId)) {
            throw StateError("Payment reference is already recorded on sale " + recorded->id);
        }
    }

    const SyncContext& context = _syncCoordinator.syncContext();
    const std::string operatorId = text::trim(request.operatorId);
    const std::string sessionId = text::trim(request.sessionId);
    // The operator and session IDs are checked in the same trimmed form in which the sale stores
    // them. The branch comes from the sync context, the device, store and tenant from the request.
    checkout::requireOpenSession(_repository,
                                 {.branchId = checkout::presentId(context.branchId),
                                  .deviceId = request.deviceId,
                                  .storeId = request.storeId,
                                  .tenantId = request.tenantId},
                                 operatorId, sessionId);

    // Binds IDs to the scope and the receipt time; the parts tell apart records that share both.
    // Stock movements do not use it, since their IDs are bound to the clock's time.
    auto evidenceId = [&](const std::string& prefix, const std::vector<std::string>& parts) {
        return ScopedIdFactory::createEvidenceBound(prefix, request.tenantId, request.storeId, context.branchId,
                                                    request.deviceId, parts, receiptTime);
    };
    Sale sale{.id = saleId,
              .tenantId = request.tenantId,
              .storeId = request.storeId,
              .branchId = checkout::presentId(context.branchId),
              .deviceId = request.deviceId,
              .operatorId = operatorId,
              .subtotalAmount = request.subtotalAmount,
              .discountAmount = request.discountAmount,
              .taxAmount = request.taxAmount,
              .taxLines = request.taxLines,
              .totalAmount = request.totalAmount,
              .receivableAmount = money::fromMinorUnits(receivable),
              .creditTermsDays = terms.days,
              .dueDate = terms.dueDate,
              .createdAt = receiptTime,
              .status = SaleStatus::completed,
              .sessionId = sessionId,
              .customerId = request.customerId,
              .customerName = request.customerName,
              .notes = request.notes,
              .syncedAt = request.syncedAt ? std::optional<DateTime>(request.syncedAt->toUtc()) : std::nullopt};
    // The line index is part of the ID, so two basket lines of the same product still get
    // different IDs. The narrowing to int comes after requireSaleableLines has bounded the
    // quantity.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Product& product = lines[i].product;
        sale.lines.push_back(SaleLine{.id = evidenceId("sale_line", {saleId, std::to_string(i), product.id}),
                                      .saleId = saleId,
                                      .productId = product.id,
                                      .productName = product.name,
                                      .quantity = static_cast<int>(lines[i].quantity),
                                      .unitPrice = product.unitPrice});
    }
    // A sale wholly on account has no tenders, so the loop does not run and the sale is stored
    // without payments.
    for (std::size_t i = 0; i < tenders.size(); ++i) {
        const CheckoutTender& tender = tenders[i];
        std::string paymentId;
        if (request.paymentIdOverride) {
            paymentId = canonical_id::require(*request.paymentIdOverride, "Payment ID");
        } else {
            std::vector<std::string> parts{saleId, std::string(name(tender.method))};
            // The index is added only for a split payment. A single tender is identified by sale
            // and method alone, while the second of two also carries "1".
            if (tenders.size() > 1) parts.push_back(std::to_string(i));
            paymentId = evidenceId("payment", parts);
        }
        sale.payments.push_back(Payment{.id = paymentId,
                                        .saleId = saleId,
                                        .method = tender.method,
                                        .amount = tender.amount,
                                        .reference = tender.paymentReference,
                                        .receivedAt = receiptTime});
    }

    // The stock check can still refuse the sale, so it has to stay ahead of the commit.
    const StockAdjustmentBatch stock = _buildSaleStockAdjustments(lines, saleId, operatorId, now);
    // With queueSync off the task list is empty, and the sale and stock changes are committed all
    // the same.
    const std::vector<SyncTask> tasks =
        request.queueSync ? _prepareSyncTasks(sale, stock.movements, std::nullopt) : std::vector<SyncTask>{};
    // The only write in this method. Products, sale, movements and sync tasks go in one call, so
    // they must all be complete by now.
    _repository.commitSaleMutationBatch(stock.products, {saleId}, {sale}, stock.movements, tasks,
                                        {.hotelOfflineMutations = request.hotelOfflineMutations});
    // Nothing that can fail lies between the commit and this line, so a committed basket is never left to be
    // paid again.
    cart.clear();
    return sale;
}

// Only builds the new product records and movements; the caller commits them. Stock is read from
// the repository and not from the basket's copy, which may be out of date. With 10 in stock and 3
// sold, the movement records before 10, after 7 and delta -3.
CheckoutService::StockAdjustmentBatch CheckoutService::_buildSaleStockAdjustments(const std::vector<CartLine>& lines,
                                                                                  const std::string& saleId,
                                                                                  const std::string& operatorId,
                                                                                  const DateTime& now) {
    const SyncContext& context = _syncCoordinator.syncContext();
    StockAdjustmentBatch batch;
    for (const CartLine& line : lines) {
        // The record held in the basket decides, as it decided the line's price.
        if (!line.product.affectsInventory()) continue;
        // The shop's product, whichever of its tills made it.
        const std::optional<Product> stored =
            _repository.getProductById(line.product.id, {.branchId = checkout::presentId(context.branchId),
                                                         .storeId = checkout::presentId(context.storeId),
                                                         .tenantId = checkout::presentId(context.tenantId)});
        if (!stored) throw StateError("Cannot decrement stock. Product not found: " + line.product.id);
        const std::int64_t before = stored->stockOnHand;
        const std::int64_t after = before - line.quantity;
        // Selling the last unit is allowed, since only a result below 0 is refused.
        if (after < 0) throw StateError("Cannot sell more units than available for " + stored->name);
        // The copy starts from the stored record, so its other fields are not overwritten by what
        // the basket holds.
        batch.products.push_back(stored->copyWith({.stockOnHand = after, .updatedAt = now}));
        batch.movements.push_back(StockMovement{
            .id = ScopedIdFactory::createEvidenceBound("move", context.tenantId, context.storeId, context.branchId,
                                                       context.deviceId, {saleId, line.product.id, "sale"}, now),
            .productId = line.product.id,
            .tenantId = checkout::presentId(context.tenantId),
            .storeId = checkout::presentId(context.storeId),
            .branchId = checkout::presentId(context.branchId),
            .deviceId = checkout::presentId(context.deviceId),
            .quantityDelta = -line.quantity,
            .quantityBefore = before,
            .quantityAfter = after,
            .type = StockMovementType::sale,
            .occurredAt = now,
            .saleId = saleId,
            .operatorId = operatorId,
            .conflictStatus = SyncConflictStatus::none});
    }
    return batch;
}

// The sale's task comes first and the movements follow with consecutive numbers. When no first
// number is given, the coordinator settles it: if the sale's task comes back with 41, two
// movements are requested with 42 and 43.
std::vector<SyncTask> CheckoutService::_prepareSyncTasks(const Sale& receipt,
                                                         const std::vector<StockMovement>& movements,
                                                         std::optional<std::int64_t> first) {
    std::vector<SyncTask> tasks;
    tasks.push_back(
        _syncCoordinator.preparePendingTask(receipt.id, "sale", SyncOperation::create, receipt.toMap(), first));
    // The number is read back from the prepared task, because the argument may have been empty;
    // value() throws if the task has none.
    std::int64_t sequence = tasks.front().sequenceNumber.value();
    for (const StockMovement& movement : movements) {
        tasks.push_back(_syncCoordinator.preparePendingTask(movement.id, "stock_movement", SyncOperation::create,
                                                            movement.toMap(), ++sequence));
    }
    return tasks;
}

}  // namespace pos
