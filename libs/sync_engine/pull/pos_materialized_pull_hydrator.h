#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/ledgers/stock_conflict_reviews.h"
#include "data_local/store/scope_filter.h"

namespace pos {

class PosRepository;
struct Product;
struct StockMovement;

// The outcome of one page: items that passed their checks, items that failed them, and whether the page was
// blocked (any failure: then nothing was written).
struct PosMaterializedPullReport {
    int appliedCount = 0;
    int rejectedCount = 0;
    bool blocked = false;

    bool operator==(const PosMaterializedPullReport&) const = default;
};

// Applies one page of change items (a cloud page, a Main register page, or one mutation a client register pushed to
// this Main register) all or nothing. Every item is checked and turned into one write before anything is written;
// one failure blocks the page. The writes then run in item order in one immediate transaction, or inside the
// caller's when the store has one open. Stateless between pages.
//
// Stock moves only through stock movements, each applied once by its id: a product item never sets the stock of a
// product the store holds, and a new product starts from the movements already recorded for it (normally none),
// because every till queues each stock change both as the product and as its movement. A movement is a change
// another till completed: one that takes stock below zero is applied all the same and leaves a stock conflict
// for a manager to review (one the stock figure cannot hold is recorded with the figure held, and leaves one too),
// and a supplier return is not bound again to this till's stock and order lines.
class PosMaterializedPullHydrator {
public:
    // The repository must outlive the hydrator; the scope's tenant, store and branch decide what belongs to a page,
    // its device is the fallback device of written records. The clock dates customers that carry no times.
    PosMaterializedPullHydrator(PosRepository& repository, SyncContext scope,
                                const Clock& clock = SystemClock::instance());

    // Returns the report of a checked page; raises what a write raised (the page rolled back, or left to the
    // caller's transaction to roll back).
    PosMaterializedPullReport applyItems(const std::vector<JsonMap>& items, bool materializedPull);

    // The strict reading of a receipt in this scope, none for any failure. Writes nothing.
    std::optional<Sale> parseSalePayload(const JsonMap& payload) const;

    const SyncContext& scope() const { return _scope; }

private:
    using Action = std::function<void()>;
    // Sale ids and payment-reference keys that more than one sale of the page claims.
    struct PageDuplicates {
        std::set<std::string> saleIds;
        std::set<std::string> paymentReferenceKeys;
    };
    // The item's checked payload and what the common steps read of the item (hydrator/checked_item.h).
    struct CheckedItem;

    // The common steps: the item's own scope, its operation, its payload in scope; none rejects the item.
    std::optional<CheckedItem> _checkItem(const JsonMap& item, bool materializedPull) const;
    PageDuplicates _scanPageDuplicates(const std::vector<JsonMap>& items, bool materializedPull) const;
    std::optional<Action> _actionFor(const JsonMap& item, bool materializedPull, const PageDuplicates& duplicates,
                                     const DateTime& now);
    void _runInTransaction(const std::vector<Action>& actions);
    bool _sameScopeId(const JsonMap& map, const char* key, const std::string& expected, bool absentMatches) const;

    // Catalogue and stock (hydrator/catalogue_actions.cpp).
    std::optional<Action> _categoryAction(const CheckedItem& item) const;
    std::optional<Action> _unitTypeAction(const CheckedItem& item) const;
    std::optional<Action> _productAction(const CheckedItem& item) const;
    std::optional<Action> _stockMovementAction(const CheckedItem& item) const;
    // The pulled product over the stored one (or over a new product) at its turn in the transaction.
    Product _mergedProduct(const Product& pulled, const JsonMap& payload) const;
    // The review a movement asks for when it takes the product's stock below zero or beyond the stock range.
    StockConflictReview _oversellReview(const Product& product, const StockMovement& movement) const;

    // Ledgers (hydrator/ledger_actions.cpp).
    std::optional<Action> _customerAction(const CheckedItem& item, const DateTime& now) const;
    std::optional<Action> _saleAction(const CheckedItem& item, const PageDuplicates& duplicates);
    std::optional<Action> _purchaseAction(const CheckedItem& item) const;
    std::optional<Action> _supplierPaymentAction(const CheckedItem& item) const;
    std::optional<Action> _customerPaymentAction(const CheckedItem& item) const;
    std::optional<Action> _sessionAction(const CheckedItem& item) const;
    std::optional<Action> _cashMovementAction(const CheckedItem& item) const;
    bool _saleConflictsWithExistingPaymentReference(const Sale& sale);
    std::optional<Sale> _resolveMaterializedSale(const Sale& sale);
    // A record's own tenant, store and branch are the scope's.
    bool _inScope(const std::optional<std::string>& tenantId, const std::optional<std::string>& storeId,
                  const std::optional<std::string>& branchId) const;
    // The scope's tenant, store and branch with the given device (a null device imposes none).
    ScopeFilter _deviceScope(const std::optional<std::string>& deviceId) const;

    PosRepository& _repository;
    SyncContext _scope;
    const Clock& _clock;
};

}  // namespace pos
