#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_domain/entities/sale.h"
#include "data_local/sales/sales_history_page.h"
#include "features/receipts/sales_history_filter.h"

namespace pos {

// The receipts history as a list model over the store: rows are read a page at a time as the view scrolls, never
// the whole history. The store narrows by date, status, payment and sync state; the search words are tested here.
class ReceiptsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SaleRole = Qt::UserRole + 1, PartiallyRefundedRole };

    struct Source {
        std::function<SalesHistoryReader*()> store;  // nullptr once the controller is disposed
        std::function<ScopeFilter()> scope;
        std::function<std::set<std::string>()> failedSaleSyncIds;
        std::function<DateTime()> now;
    };

    // Matches added per fetch, and receipts read per fetch at most (a rare search reads on in later turns).
    static constexpr int kFetchMatches = 100;
    static constexpr int kFetchScanBudget = 2000;
    static constexpr int kStorePage = 200;
    // Receipts a filter count passes per turn of the event loop when the store answers the whole filter.
    static constexpr int kCountStep = 20000;

    explicit ReceiptsListModel(Source source, QObject* parent = nullptr);

    const SalesHistoryFilter& filter() const { return _filter; }
    // A new filter starts the list again from the newest receipt.
    void setFilter(const SalesHistoryFilter& filter);
    // Reads again after a change elsewhere, keeping at least as many rows as are loaded.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    const Sale& saleAt(int row) const { return _rows.at(static_cast<std::size_t>(row)).sale; }
    bool isPartiallyRefunded(int row) const;
    std::optional<int> rowOfSale(const std::string& saleId) const;
    // Every matching receipt has been read.
    bool isComplete() const { return !_cursor.has_value(); }
    // How many receipts match: exact from the store without a search, else counted in the background.
    std::int64_t matchCount() const { return _matchCount; }
    bool isCounting() const { return _counting.has_value(); }

    // Every matching receipt, newest first, handed over in batches of at most kStorePage (for the export).
    // Returns false when the store is gone.
    bool forEachMatch(const std::function<void(const std::vector<Sale>&)>& batch) const;

signals:
    void matchCountChanged();

private:
    struct Row {
        Sale sale;
        bool partiallyRefunded = false;
    };
    // Reads on until `wanted` more matches or the scan budget; returns the rows found.
    std::vector<Row> readMore(int wanted, int scanBudget);
    void startCount();
    void countStep();

    Source _source;
    SalesHistoryFilter _filter;
    SalesHistoryQuery _query;
    std::set<std::string> _failedIds;
    DateTime _now;
    std::vector<Row> _rows;
    std::optional<SalesHistoryCursor> _cursor;
    bool _started = false;
    std::int64_t _matchCount = 0;
    // The background count of a search: where it stands and how many it found so far.
    std::optional<std::optional<SalesHistoryCursor>> _counting;
    std::int64_t _counted = 0;
    int _countGeneration = 0;
};

}  // namespace pos
