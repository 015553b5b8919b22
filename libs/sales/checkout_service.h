#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_domain/entities/hotel_offline_mutation.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/sale_tax_line.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/enums/payment_method.h"
#include "core_domain/enums/refund_reason.h"
#include "core_domain/value_objects/date_time.h"
#include "sales/cart.h"
#include "sales/checkout_tender.h"

namespace pos {

class PosRepository;
class SyncCoordinator;

// What the controller computed for a basket. Required fields first; the rest have the defaults of a plain sale.
struct SaleCompletionRequest {
    std::string saleId{};
    std::string tenantId{};
    std::string storeId{};
    std::string deviceId{};
    std::string operatorId{};  // stored trimmed
    std::string sessionId{};   // the operator's open shift; stored trimmed
    std::optional<std::string> customerId{};
    std::optional<std::string> customerName{};
    double subtotalAmount = 0;
    double discountAmount = 0;
    double taxAmount = 0;
    std::vector<SaleTaxLine> taxLines{};
    double totalAmount = 0;
    // The single tender's method when paymentTenders is absent.
    PaymentMethod paymentMethod = PaymentMethod::cash;
    std::optional<std::string> notes{};

    // One to five tenders; empty for a sale wholly on account; absent: one tender of paymentMethod for the amount due.
    std::optional<std::vector<CheckoutTender>> paymentTenders{};
    // The single tender's reference, used only when paymentTenders is absent.
    std::optional<std::string> paymentReference{};
    double receivableAmount = 0;  // the part of the total charged to the customer's account
    std::optional<int> creditTermsDays{};
    // The fixed id of the single payment (a post to a hotel room).
    std::optional<std::string> paymentIdOverride{};
    std::optional<DateTime> createdAtOverride{};
    std::optional<DateTime> syncedAt{};
    bool queueSync = true;
    std::vector<HotelOfflineMutation> hotelOfflineMutations{};
};

// When a sale on account made at `receiptTime` falls due: midnight UTC of its UTC day plus the terms, so terms of 0
// fall due at the start of the sale's own day.
DateTime creditDueDate(const DateTime& receiptTime, int termsDays);

// Units to refund by product id, in the caller's order; each product at most once.
using RefundSelection = std::vector<std::pair<std::string, std::int64_t>>;

struct RefundRequest {
    std::string operatorId{};
    // Only the id is used: the stored receipt is read again.
    std::string originalSaleId{};
    RefundSelection quantities{};
    RefundReason reason = RefundReason::customerChangedMind;
    std::optional<std::string> reasonDetail{};  // required for RefundReason::other
    std::string refundSaleId{};
    std::string sessionId{};
};

// Turns a basket into a completed receipt, and records refunds of completed receipts. Each call checks everything
// it was given, builds the receipt with its lines, payments, stock changes and sync tasks, and writes them in one
// store batch, or nothing: every refusal is a StateError whose message is a full sentence for the cashier.
//
// Holds no state: the controller builds a new one with each sync coordinator, whose context is the scope of
// every movement and task (and the branch of every receipt). Repository, coordinator and clock must outlive it.
class CheckoutService {
public:
    CheckoutService(PosRepository& repository, SyncCoordinator& syncCoordinator,
                    const Clock& clock = SystemClock::instance());

    // Runs to its end without suspending, so no basket edit falls between reading the cart and clearing it; the
    // cart is cleared only after the commit, and left as it was when anything fails.
    QCoro::Task<Sale> completeSale(Cart& cart, SaleCompletionRequest request);

    // Records the return of some or all remaining units of a completed sale as a refund receipt of its own, with
    // money given back per tender in whole minor units; the final refund marks the original refunded. Runs to its
    // end without suspending.
    QCoro::Task<Sale> refundSale(RefundRequest request);

private:
    // A sale's stock decrements or a refund's restorations: updated products and their movements, in line order.
    struct StockAdjustmentBatch {
        std::vector<Product> products;
        std::vector<StockMovement> movements;
    };

    Sale _completeSale(Cart& cart, const SaleCompletionRequest& request);
    Sale _refundSale(const RefundRequest& request);
    StockAdjustmentBatch _buildSaleStockAdjustments(const std::vector<CartLine>& lines, const std::string& saleId,
                                                    const std::string& operatorId, const DateTime& now);
    StockAdjustmentBatch _buildPartialRefundStockAdjustments(const Sale& original, const std::vector<Sale>& history,
                                                             const RefundSelection& selection,
                                                             const std::string& refundId, const std::string& operatorId,
                                                             const DateTime& refundTime);
    // The sale (or refund) task first, then one per movement, with consecutive sequence numbers from `first`
    // (from the outbox's next number when absent).
    std::vector<SyncTask> _prepareSyncTasks(const Sale& receipt, const std::vector<StockMovement>& movements,
                                            std::optional<std::int64_t> first);

    PosRepository& _repository;
    SyncCoordinator& _syncCoordinator;
    const Clock& _clock;
};

}  // namespace pos
