#include "providers/back_office/shown_stock_alerts.h"

#include <SQLiteCpp/Database.h>

#include <utility>

#include "data_local/ledgers/catalogue_reader.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/drop_later.h"
#include "providers/read_beside.h"

namespace pos {

StockLoginAlerts stockLoginAlertsOf(std::vector<Product> catalogue, const DateTime& localNow, int expiryWarningDays) {
    StockLoginAlerts alerts;
    for (Product& product : catalogue) {
        const StockAlertKinds kinds = stockAlertKindsOf(product, localNow, expiryWarningDays);
        if (kinds.outOfStock) alerts.outOfStock.push_back(product);
        if (kinds.lowStock) alerts.lowStock.push_back(product);
        if (kinds.expired) alerts.expired.push_back(std::move(product));
        if (kinds.expiring) alerts.expiring.push_back(std::move(product));
    }
    return alerts;
}

std::string StockLoginAlerts::summary() const {
    return StockAlertCounts{.outOfStock = outOfStock.size(),
                            .lowStock = lowStock.size(),
                            .expired = expired.size(),
                            .expiring = expiring.size()}
        .summary();
}

ShownStockAlerts::ShownStockAlerts(ControllerContext& context, std::int64_t readBesideFrom)
    : _context(context), _readBesideFrom(readBesideFrom) {}

ShownStockAlerts::~ShownStockAlerts() = default;

ShownStockAlerts::Shown ShownStockAlerts::tally(const ScopeFilter& scope, const DateTime& localNow,
                                                int expiryWarningDays) {
    SqliteLocalStore& store = *_context.store;
    if (_shown && _shown->catchUp(store, scope, localNow, expiryWarningDays)) return {_shown.get(), true};
    // One whole read at a time: the next ask after it arrived catches up or reads again.
    if (_read.running()) return {_shown.get(), false};
    // Inside a transaction another connection sees none of its writes, and a rollback could undo them unseen.
    const bool inTransaction = store.transactionDepth() > 0;
    if (inTransaction && _shown && _shown->catalogueSize() >= static_cast<std::size_t>(_readBesideFrom)) {
        return {_shown.get(), false};
    }
    if (inTransaction || !readsBeside(scope)) {
        if (!_shown) _shown = std::make_shared<StockAlertTally>();
        _shown->refresh(store, scope, localNow, expiryWarningDays);
        return {_shown.get(), true};
    }
    readBeside(StockAlertTally::askOf(store, scope, localNow, expiryWarningDays));
    return {_shown.get(), false};
}

void ShownStockAlerts::prepare(const ScopeFilter& scope, const DateTime& localNow, int expiryWarningDays) {
    if (!_shown && !_read.running() && readsBeside(scope)) tally(scope, localNow, expiryWarningDays);
}

bool ShownStockAlerts::readsBeside(const ScopeFilter& scope) const {
    if (_shown && _shown->catalogueSize() >= static_cast<std::size_t>(_readBesideFrom)) return true;
    // Counted again whenever a whole read is due: an import can grow a small catalogue past the mark.
    return _context.store->countProductsUpTo(scope, _readBesideFrom) >= _readBesideFrom;
}

void ShownStockAlerts::readBeside(const StockAlertTally::Ask& ask) {
    // A read that failed keeps the tally shown; the next ask tries again.
    _read.start(
        _context.store->databasePath(), &_answers,
        [ask](SQLite::Database& db) {
            auto read = std::make_shared<StockAlertTally>();
            read->readWhole(db, ask);
            return read;
        },
        [this](std::shared_ptr<StockAlertTally> read) {
            // The tally replaced holds every alerting product: freed beside, not in this step.
            dropLater(std::exchange(_shown, std::move(read)));
            arrived();
        });
}

void ShownStockAlerts::arrived() {
    for (const std::function<void()>& call : std::exchange(_waiting, {})) call();
    _context.notify();
}

void ShownStockAlerts::whenRead(std::function<void()> call) {
    if (_read.running()) _waiting.push_back(std::move(call));
}

void ShownStockAlerts::readLoginAlerts(const ScopeFilter& scope, const DateTime& localNow, int expiryWarningDays,
                                       std::function<void(StockLoginAlerts)> answer) {
    SqliteLocalStore& store = *_context.store;
    if (store.transactionDepth() > 0 || !readsBeside(scope)) {
        answer(stockLoginAlertsOf(store.getAllProducts(scope), localNow, expiryWarningDays));
        return;
    }
    // A read that failed shows no alert: the counts stay on the Dashboard. A later call replaces this one.
    _listsRead.start(
        _context.store->databasePath(), &_answers,
        [scope, localNow, expiryWarningDays](SQLite::Database& db) {
            return stockLoginAlertsOf(readCatalogue(db, scope), localNow, expiryWarningDays);
        },
        std::move(answer));
}

}  // namespace pos
