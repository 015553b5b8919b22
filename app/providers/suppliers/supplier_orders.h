#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/purchase.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/supplier_payment.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/value_objects/date_time.h"
#include "inventory/purchase_csv_service.h"
#include "providers/suppliers/supplier_inputs.h"

class QObject;

namespace pos {

class ControllerContext;
struct PreparedMutableSyncMutation;
struct ScopedMutationBatch;
struct ScopeFilter;
class SupplierReturnTally;
struct SupplierOrderLedgers;
class SupplierOrderFigures;
class SnapshotWorker;
struct SupplierOrdersSnapshot;

// Supplier orders of this register's scope: drafting and editing them, cancelling, receiving them into stock,
// paying the supplier and ageing what is owed, returning received units for credit, and loading received
// invoices from a parsed CSV file. Every command runs through the command guard, writes its records with their
// sync tasks in one transaction, audits after the commit and reports through the status line. Dialogs hold a
// version (updatedAt, or a ledger fingerprint) from when they opened; a command refuses when it changed since.
class SupplierOrders {
public:
    static constexpr std::int64_t kMaxQuantity = 999'999;
    static constexpr std::int64_t kMaxPaymentTermsDays = 3650;
    static constexpr std::size_t kMaxInvoiceNumberLength = 80;
    // What supplier payments accept of an order, so every order saved here can be paid.
    static constexpr std::size_t kMaxReferenceLength = 60;
    static constexpr std::size_t kMaxSupplierNameLength = 120;
    static constexpr std::int64_t kMicrosPerUtcDay = 86'400'000'000LL;

    explicit SupplierOrders(ControllerContext& context) : _context(context) {}

    // --- Orders (purchase_save.cpp) ---------------------------------------------------------------------------
    // Newest purchase date first, then newest update.
    std::vector<Purchase> purchases() const;
    // Whether purchases() lists more than `count`.
    bool hasMorePurchasesThan(std::int64_t count) const;
    // None for a blank id or an order outside the scope (orders without a branch or device are shared).
    std::optional<Purchase> purchaseById(const std::string& id) const;
    QCoro::Task<bool> savePurchase(PurchaseSaveRequest request);
    QCoro::Task<bool> cancelPurchase(std::string orderId, DateTime expectedUpdatedAt);

    // --- Receiving (purchase_receive.cpp) ---------------------------------------------------------------------
    QCoro::Task<bool> receivePurchase(std::string orderId, DateTime expectedUpdatedAt);

    // --- Payments and payables (supplier_payments.cpp, payables.cpp); integer minor units ----------------------
    QCoro::Task<bool> recordSupplierPayment(std::string orderId, SupplierPaymentDraft draft);
    // This tenant, store and branch, any device; oldest first.
    std::vector<SupplierPayment> supplierPaymentsForPurchase(const Purchase& order) const;
    std::int64_t supplierPaidMinorForPurchase(const Purchase& order) const;
    std::int64_t supplierReturnCreditMinorForPurchase(const Purchase& order) const;
    std::int64_t supplierOutstandingMinorForPurchase(const Purchase& order) const;
    std::int64_t supplierOutstandingMinorForPurchase(const Purchase& order, const SupplierOrderLedgers& ledgers) const;
    // SHA-256 hex of the sorted balance and payment lines: changes with every payment or return credit.
    std::string supplierPaymentLedgerFingerprint(const Purchase& order) const;
    // Whole UTC days from today to the due day; negative when overdue, none without a due date.
    std::optional<std::int64_t> supplierDaysUntilDue(const Purchase& order) const;
    std::string supplierPayableAgingLabel(const Purchase& order) const;
    std::string supplierPayableAgingLabel(const Purchase& order, const SupplierOrderLedgers& ledgers) const;
    std::string supplierPayableAgingBucket(const Purchase& order) const;
    // Whole UTC days from `now`'s day to the due day; none without a due date.
    static std::optional<std::int64_t> daysUntilDue(const Purchase& order, const DateTime& now);
    // "Paid", "Terms not set", "Due in 3 days", "Overdue 1 day", ...
    static std::string payableAgingLabel(std::int64_t outstandingMinor, std::optional<std::int64_t> daysUntilDue);

    // --- Returns (supplier_returns.cpp) -----------------------------------------------------------------------
    QCoro::Task<bool> returnPurchaseItems(std::string orderId, SupplierReturnSelection selection);
    // The returns and payments of this register's tenant and store and the products of the orders' lines, read
    // once: the figures of many orders (a page of them) are taken from them through the overloads here, each as
    // its one-order form would find it.
    SupplierOrderLedgers supplierOrderLedgers(const std::vector<Purchase>& orders) const;
    // The figures of orders from ledgers read once, in this register's scope, asking the clock only for an aging.
    SupplierOrderFigures supplierOrderFigures(const SupplierOrderLedgers& ledgers) const;
    // Reads every order of the scope and their ledgers on a worker (SnapshotWorker), and hands them to `build`
    // there; what it returns is called on `context`'s thread. None once the controller is disposed.
    std::unique_ptr<SnapshotWorker> startOrdersWorker(
        QObject* context, std::function<std::function<void()>(SupplierOrdersSnapshot)> build,
        std::function<void()> failed) const;
    std::int64_t supplierReturnedQuantityForLine(const Purchase& order, const PurchaseLine& line) const;
    std::int64_t supplierReturnedQuantityForLine(const Purchase& order, const PurchaseLine& line,
                                                 const SupplierReturnTally& returns) const;
    std::int64_t supplierReturnableQuantityForLine(const Purchase& order, const PurchaseLine& line) const;
    std::int64_t supplierReturnableQuantityForLine(const Purchase& order, const PurchaseLine& line,
                                                   const SupplierOrderLedgers& ledgers) const;
    std::int64_t supplierReturnableUnitsForPurchase(const Purchase& order) const;
    std::int64_t supplierReturnableUnitsForPurchase(const Purchase& order, const SupplierOrderLedgers& ledgers) const;
    std::int64_t supplierReturnedUnitsForPurchase(const Purchase& order) const;
    std::int64_t supplierReturnedUnitsForPurchase(const Purchase& order, const SupplierReturnTally& returns) const;
    // SHA-256 hex of this register's return movements of the order's lines.
    std::string supplierReturnLedgerFingerprint(const Purchase& order) const;

    // --- Import (received_purchase_import.cpp) ----------------------------------------------------------------
    // Every row a line of an order already received, all in one batch or nothing. Sets the status line either
    // way; a failure is rethrown to the caller after "Purchase import failed: …" is set.
    QCoro::Task<void> importReceivedPurchasesFromCsv(PurchaseCsvImportResult result);

    // --- Rules shared by saving and importing (purchase_rules.cpp) ---------------------------------------------
    // Trimmed, blank allowed, at most maxLength UTF-16 units, no control character.
    static bool isNormalText(const std::optional<std::string>& value, std::size_t maxLength);
    // Trimmed, 1 to maxLength UTF-16 units, no control character.
    static bool isRequiredNormalText(const std::string& value, std::size_t maxLength);
    // UTC midnight of the value's calendar day in its own zone.
    static DateTime utcCalendarDay(const DateTime& value);
    static std::optional<DateTime> dueDateFor(const DateTime& purchaseDay, const std::optional<std::int64_t>& terms);
    static bool isReceivable(const Product& product);
    static bool isReceivable(bool isStockTracked, ProductUnitType unitType);
    // The product as receiving a line leaves it: stock raised, cost and (when given) price and expiry replaced.
    static Product receivedCopy(const Product& product, std::int64_t quantity, double unitCost,
                                const std::optional<double>& sellingPrice, const std::optional<DateTime>& expiryDate,
                                const DateTime& now);
    static bool sameInstant(const DateTime& a, const DateTime& b);
    // SHA-256 hex of the lines sorted by UTF-16 code units and joined by line feeds.
    static std::string ledgerDigest(std::vector<std::string> lines);
    // The value, or JSON null.
    static JsonMap optionalJson(const std::optional<std::string>& value);

private:
    friend class ReceivedPurchaseImport;

    // Who is at the till: the signed-in operator and that operator's open shift, read in one place.
    struct Till {
        const std::optional<UserAccount>& operatorAccount;
        const std::optional<SessionRecord>& openShift;
    };
    Till till() const;
    std::optional<std::string> operatorId() const;
    std::optional<std::string> operatorRoleName() const;
    ScopeFilter scope() const;
    ScopeFilter productScope() const;
    ScopeFilter ledgerScope() const;
    std::optional<Product> storedProduct(const std::string& productId) const;
    // A readable record id of the terminal's tenant, store and device, asked for at the instant given.
    std::string scopedRecordId(const std::string& prefix, std::vector<std::string> parts, const DateTime& at) const;

    // A purchase or supplier-return movement of this scope by the operator at the till, built by the catalogue's
    // rule.
    StockMovement buildStockMovement(const std::string& productId, std::int64_t before, std::int64_t delta,
                                     const std::optional<std::string>& reference, StockMovementType type) const;
    // Without a sequence number the store's next one is taken.
    PreparedMutableSyncMutation prepareUpdate(const std::string& entityId, const std::string& entityType,
                                              const JsonMap& payload,
                                              std::optional<std::int64_t> sequenceNumber = std::nullopt) const;
    // Prepares the update with the next number of the batch and adds it, with what it supersedes, to the batch.
    void addNumbered(ScopedMutationBatch& batch, const std::string& entityId, const std::string& entityType,
                     const JsonMap& payload, std::int64_t& sequence) const;
    void addPendingTask(ScopedMutationBatch& batch, const std::string& entityId, const std::string& entityType,
                        const JsonMap& payload, std::int64_t& sequence) const;

    Purchase checkedOrder(const PurchaseSaveRequest& request, const std::optional<Purchase>& existing);
    void writeSavedOrder(const Purchase& order, bool isNew);
    std::optional<CashMovement> buildPayOut(const Purchase& order, std::int64_t amountMinor, const DateTime& now);
    // Return movements of the order's lines on this register (any sign of delta), by the line fingerprints.
    std::vector<StockMovement> returnMovementsOf(const Purchase& order) const;
    // The register's returns and the stored products of the orders' lines; no payments.
    SupplierOrderLedgers returnLedgersOf(const std::vector<Purchase>& orders, const ScopeFilter& returnScope) const;

    ControllerContext& _context;
};

}  // namespace pos
