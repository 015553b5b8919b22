#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_domain/entities/sale.h"
#include "data_local/sales/sales_history_page.h"
#include "features/receipts/sales_history_filter.h"
#include "providers/ledger/sales_history_worker.h"

namespace pos {

// The receipts history as a list model over the store: rows are read a page at a time as the view scrolls, never
// the whole history. The store narrows by date, status, payment and sync state. The count, and a search by words,
// run on a worker with a read connection of its own; a search's matches are read whole only as they are shown.
class ReceiptsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SaleRole = Qt::UserRole + 1, PartiallyRefundedRole };

    struct Source {
        std::function<SalesHistoryReader*()> store;  // nullptr once the controller is disposed
        std::function<ScopeFilter()> scope;
        std::function<std::set<std::string>()> failedSaleSyncIds;
        std::function<DateTime()> now;
        // Starts a count (no match) or a search of the query; nullptr once the controller is disposed.
        std::function<std::unique_ptr<SalesHistoryWorker>(SalesHistoryQuery, SalesHistoryWorker::Match, QObject*,
                                                          SalesHistoryWorker::Reported)>
            startWorker;
    };

    // Rows added per fetch; receipts read per store page.
    static constexpr int kFetchMatches = 100;
    static constexpr int kStorePage = 200;
    // A search's matches read whole per turn of the event loop.
    static constexpr int kShowStep = 10;

    explicit ReceiptsListModel(Source source, QObject* parent = nullptr);
    ~ReceiptsListModel() override;

    const SalesHistoryFilter& filter() const { return _filter; }
    // A new filter starts the list again from the newest receipt and cancels a running count or search.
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
    bool isComplete() const;
    // How many receipts match: exact once the count or the search is done, the matches found so far before.
    std::int64_t matchCount() const { return _matchCount; }
    bool isCounting() const { return _counting; }
    // A count or search is running on a worker.
    bool hasWorker() const { return _worker != nullptr; }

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
    bool searching() const;
    // Reads on from the cursor until `wanted` more rows (no search words).
    std::vector<Row> readMore(int wanted);
    void markPartialRefunds(SalesHistoryReader& store, std::vector<Row>& rows) const;
    void startWorker(SalesHistoryWorker::Match match);
    void reported(SalesHistoryWorker::Report report);
    // Reads the next matches of a search whole, a step per turn of the event loop, until `_wanted` rows show.
    void showMatches();

    Source _source;
    SalesHistoryFilter _filter;
    SalesHistoryQuery _query;
    std::set<std::string> _failedIds;
    DateTime _now;
    std::vector<Row> _rows;
    std::optional<SalesHistoryCursor> _cursor;
    bool _started = false;
    std::int64_t _matchCount = 0;
    bool _counting = false;
    // A search: the ids of its matches so far, the next one to read whole, and how many rows the screen wants.
    std::vector<std::string> _matchIds;
    std::size_t _nextMatch = 0;
    std::size_t _wanted = 0;
    bool _showQueued = false;
    int _generation = 0;  // tells the reports of the current worker from those of cancelled ones
    std::unique_ptr<SalesHistoryWorker> _worker;
};

}  // namespace pos
