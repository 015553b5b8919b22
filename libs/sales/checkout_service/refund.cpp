/*
 * Turns a refund request into a negative receipt with its payments, stock movements and sync
 * tasks, all handed to the repository in one batch. The request, the shift and the original sale
 * are checked first, then earlier refunds are read to find what may still go back. The chosen
 * quantities drive both the money split and the stock return, which are worked out separately. The
 * batch call comes last, so a check that throws on the way leaves the sale, the stock and the task
 * queue as they were.
 */
#include <algorithm>

#include "core_domain/errors.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "sales/checkout_service.h"
#include "sales/checkout_service/receipt_rules.h"
#include "sales/checkout_service/refund_allocation.h"
#include "sales/checkout_service/refund_rules.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// The repository has no query for the refunds of one sale, so the store's receipts are read and filtered.
std::vector<Sale> refundHistory(PosRepository& repository, const SyncContext& context, const std::string& originalId) {
    // The read is scoped by store and tenant but not by branch or device, so a refund taken at
    // another terminal of the store still counts against the sale.
    std::vector<Sale> receipts =
        repository.listSales(checkout::presentId(context.storeId), checkout::presentId(context.tenantId));
    // A sale without an original compares unequal to the ID and is dropped too. What stays is the
    // set of refund receipts that both the quantity and the money limits are measured against.
    std::erase_if(receipts, [&](const Sale& sale) {
        return sale.originalSaleId != originalId || sale.status != SaleStatus::refunded;
    });
    return receipts;
}

}  // namespace

// The request is taken by value so the coroutine owns it while the reference passed on is in use.
// Nothing is awaited, so no suspension falls between reading the refund history and committing the
// new receipt.
QCoro::Task<Sale> CheckoutService::refundSale(RefundRequest request) { co_return _refundSale(request); }

Sale CheckoutService::_refundSale(const RefundRequest& request) {
    const std::string& originalId = canonical_id::require(request.originalSaleId, "Original sale ID");
    const std::string& refundId = canonical_id::require(request.refundSaleId, "Refund sale ID");
    // Operator and session are trimmed here because requireOpenSession compares them exactly as
    // given.
    const std::string operatorId = text::trim(request.operatorId);
    const std::string sessionId = text::trim(request.sessionId);
    // A final refund puts both the original and the receipt into one batch, so the two must have
    // different IDs.
    if (refundId == originalId) throw StateError("A refund receipt cannot replace its original sale");
    if (operatorId.empty()) throw StateError("Refund operator must not be empty");
    if (sessionId.empty()) throw StateError("Refund session must not be empty");
    const std::optional<std::string> detail =
        checkout::normalizeRefundReasonDetail(request.reason, request.reasonDetail);

    const SyncContext& context = _syncCoordinator.syncContext();
    const std::optional<std::string> tenantId = checkout::presentId(context.tenantId);
    const std::optional<std::string> storeId = checkout::presentId(context.storeId);
    checkout::requireOpenSession(_repository,
                                 {.branchId = checkout::presentId(context.branchId),
                                  .deviceId = checkout::presentId(context.deviceId),
                                  .storeId = storeId,
                                  .tenantId = tenantId},
                                 operatorId, sessionId);

    const std::optional<Sale> stored = _repository.getSaleById(originalId, storeId, tenantId);
    if (!stored) throw StateError("Original sale is not recorded");
    const Sale& original = *stored;
    // The second condition keeps a receipt that itself refers to an original from being refunded
    // in turn.
    if (original.status != SaleStatus::completed || original.originalSaleId) {
        throw StateError("Original sale is no longer refundable");
    }
    checkout::validateRefundableSale(original);

    const std::vector<Sale> history = refundHistory(_repository, context, originalId);
    const RefundSelection remaining = checkout::remainingRefundQuantities(original, history);
    // The test also holds for an empty list, so a sale with no quantities at all is refused here
    // as well.
    if (std::all_of(remaining.begin(), remaining.end(), [](const auto& entry) { return entry.second == 0; })) {
        throw StateError("Original sale has no remaining refundable quantity");
    }
    const RefundSelection selection = checkout::normalizeRefundSelection(request.quantities, remaining);
    // Whether this refund is the final one decides three things below: how the money is settled,
    // the text of the notes, and whether the original changes status.
    const bool final = checkout::isFinalRefund(selection, remaining);

    const refund_allocation::RefundFinancialAllocation allocation =
        refund_allocation::allocatePartialRefundFinancials(final, original, history, selection);
    // Receivable still owed is cancelled first; only the rest is money handed back.
    const std::int64_t outstanding = _repository.customerOutstandingMinorForSale(original);
    // With a refund of 1000 and 300 outstanding, 300 is cancelled and 700 paid back; with 1500
    // outstanding, 1000 is cancelled and nothing is paid back. A negative outstanding amount
    // counts as zero, so paidBack cannot exceed the refund total.
    const std::int64_t cancelled = std::min(allocation.total, std::max<std::int64_t>(outstanding, 0));
    const std::int64_t paidBack = allocation.total - cancelled;
    // The clock is read once, so the receipt, its payments, the stock movements and the generated
    // IDs share the same moment.
    const DateTime refundTime = _clock.nowUtc();
    // Later payments by the customer matter only when money goes back, as they add to what each
    // payment method received. With nothing to pay back the query is skipped and the receipt gets
    // no payments.
    const std::vector<CustomerPayment> settlements =
        paidBack == 0 ? std::vector<CustomerPayment>{}
                      : _repository.listCustomerPayments(original.branchId, original.storeId, original.tenantId,
                                                         std::nullopt, original.id);

    // The allocation holds positive amounts, so they are negated here. Its tax lines and the
    // payments already come with negative amounts and must not be negated again. The next refund
    // of this sale relies on these signs when it sums the history.
    Sale refund{.id = refundId,
                .tenantId = tenantId,
                .storeId = context.storeId,
                .branchId = checkout::presentId(context.branchId),
                .deviceId = checkout::presentId(context.deviceId),
                .operatorId = operatorId,
                .payments = refund_allocation::refundPaymentsForAllocation(original, history, settlements, refundTime,
                                                                           refundId, paidBack),
                .subtotalAmount = money::fromMinorUnits(-allocation.subtotal),
                .discountAmount = money::fromMinorUnits(-allocation.discount),
                .taxAmount = money::fromMinorUnits(-allocation.tax),
                .taxLines = allocation.taxLines,
                .totalAmount = money::fromMinorUnits(-allocation.total),
                .receivableAmount = money::fromMinorUnits(-cancelled),
                .createdAt = refundTime,
                .status = SaleStatus::refunded,
                .sessionId = sessionId,
                .originalSaleId = originalId,
                .customerId = original.customerId,
                .customerName = original.customerName,
                .notes = checkout::refundReceiptNotes(final, originalId, request.reason, detail)};
    for (std::size_t i = 0; i < original.lines.size(); ++i) {
        const SaleLine& line = original.lines[i];
        // Lines whose product was not selected give no units and leave no line on the receipt.
        const std::int64_t units = checkout::unitsOf(selection, line.productId);
        if (units < 1) continue;
        // The quantity is negative while the unit price keeps its sign: two units returned at 5.00
        // become -2 at 5.00. The line's position in the original is part of the evidence for its
        // ID.
        refund.lines.push_back(SaleLine{
            .id = ScopedIdFactory::createEvidenceBound("refund_line", context.tenantId, context.storeId,
                                                       context.branchId, context.deviceId,
                                                       {refundId, std::to_string(i), line.productId}, refundTime),
            .saleId = refundId,
            .productId = line.productId,
            .productName = line.productName,
            .quantity = -static_cast<int>(units),
            .unitPrice = line.unitPrice});
    }

    // Stock comes before the tasks because they are prepared from the movements as well as the
    // receipt. It may still throw, which is harmless to stored data at this point.
    const StockAdjustmentBatch stock =
        _buildPartialRefundStockAdjustments(original, history, selection, refundId, operatorId, refundTime);
    const std::vector<SyncTask> tasks =
        _prepareSyncTasks(refund, stock.movements, _syncCoordinator.nextPendingSequenceNumber());
    // The original changes only in status, in the final refund's batch. It gets no task of its own: the cloud
    // keeps a sale as created, and the synced refund receipt names its original.
    std::vector<Sale> sales;
    // On a partial refund the original is left out of the batch, so it stays completed and can be
    // refunded again.
    if (final) sales.push_back(original.copyWith({.status = SaleStatus::refunded}));
    sales.push_back(refund);
    // Products, receipts, movements and tasks belong together: the movements refer to the refund
    // ID, and the next refund reads both receipts and movements to find what is left.
    _repository.commitSaleMutationBatch(stock.products, {refundId}, sales, stock.movements, tasks,
                                        {.refundSaleIdsByOriginalSaleId = {{originalId, refundId}}});
    return refund;
}

// Compares the selected units with what the sale took out of stock less what earlier refunds put
// back. It returns updated product copies and matching movements, and writes nothing itself.
CheckoutService::StockAdjustmentBatch CheckoutService::_buildPartialRefundStockAdjustments(
    const Sale& original, const std::vector<Sale>& history, const RefundSelection& selection,
    const std::string& refundId, const std::string& operatorId, const DateTime& refundTime) {
    const SyncContext& context = _syncCoordinator.syncContext();
    const std::optional<std::string> tenantId = checkout::presentId(context.tenantId);
    const std::optional<std::string> storeId = checkout::presentId(context.storeId);

    // Units the sale took out of stock, in the order the store lists its movements.
    RefundSelection sold;
    // An original without a tenant is looked up under the current one.
    for (const StockMovement& movement : _repository.listStockMovementsForSale(
             original.id, original.storeId, original.tenantId ? original.tenantId : tenantId,
             StockMovementType::sale)) {
        // A sale movement must lower the stock. A zero or positive delta would make the sold count
        // wrong, so the refund stops instead of skipping it.
        if (movement.saleId != original.id || movement.type != StockMovementType::sale || movement.quantityDelta >= 0) {
            throw StateError("Original sale contains an invalid stock movement");
        }
        const auto entry = std::find_if(sold.begin(), sold.end(),
                                        [&](const auto& units) { return units.first == movement.productId; });
        if (entry == sold.end()) {
            // Deltas are negative, so the sign is flipped: movements of -3 and -2 for one product
            // give 5 sold units. Merging them also matters below, where each entry starts from the
            // stored stock; two entries for one product would both start from the same figure.
            sold.emplace_back(movement.productId, -movement.quantityDelta);
        } else {
            entry->second -= movement.quantityDelta;
        }
    }
    RefundSelection restored;
    for (const Sale& refund : history) {
        for (const StockMovement& movement :
             _repository.listStockMovementsForSale(refund.id, storeId, tenantId, StockMovementType::refund)) {
            // Refund movements have the opposite sign to sale movements, so they are added up as
            // they are.
            if (movement.quantityDelta < 1) throw StateError("Refund history contains an invalid stock movement");
            const auto entry = std::find_if(restored.begin(), restored.end(),
                                            [&](const auto& units) { return units.first == movement.productId; });
            if (entry == restored.end()) {
                restored.emplace_back(movement.productId, movement.quantityDelta);
            } else {
                entry->second += movement.quantityDelta;
            }
        }
    }

    // A selected product the sale never took out of stock (a service, or untracked then) goes back in money only.
    StockAdjustmentBatch batch;
    for (const auto& [productId, units] : sold) {
        const std::int64_t returned = checkout::unitsOf(selection, productId);
        if (returned <= 0) continue;
        // With 5 sold and 3 already restored, a return of 2 passes and a return of 3 throws. This
        // limit comes from the movements and is checked apart from the receipt quantities.
        if (returned > units - checkout::unitsOf(restored, productId)) {
            throw StateError("Refund stock return exceeds the remaining sold quantity");
        }
        const std::optional<Product> product = _repository.getProductById(
            productId, {.branchId = checkout::presentId(context.branchId), .storeId = storeId, .tenantId = tenantId});
        if (!product) throw StateError("Cannot restore stock. Product not found: " + productId);
        // The product's new stock and the movement's before and after must come from this one
        // read, or the movement would not explain the stored figure. With 7 on hand and 2
        // returned, the product is set to 9 and the movement records 7, 2 and 9.
        const std::int64_t before = product->stockOnHand;
        batch.products.push_back(product->copyWith({.stockOnHand = before + returned, .updatedAt = refundTime}));
        batch.movements.push_back(StockMovement{
            .id = ScopedIdFactory::createEvidenceBound("move", context.tenantId, context.storeId, context.branchId,
                                                       context.deviceId, {refundId, productId, "refund"}, refundTime),
            .productId = productId,
            .tenantId = tenantId,
            .storeId = storeId,
            .branchId = checkout::presentId(context.branchId),
            .deviceId = checkout::presentId(context.deviceId),
            .quantityDelta = returned,
            .quantityBefore = before,
            .quantityAfter = before + returned,
            .type = StockMovementType::refund,
            .occurredAt = refundTime,
            .saleId = refundId,
            .reference = "Refund of " + original.id,
            .operatorId = operatorId,
            .conflictStatus = SyncConflictStatus::none});
    }
    return batch;
}

}  // namespace pos
