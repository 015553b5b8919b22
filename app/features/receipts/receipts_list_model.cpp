/*
 * Feeds the receipts list from the store in one of two ways. Without search words, rows are read
 * page by page behind a cursor while a worker counts the matches; with them, the worker reports
 * the ids of matches and the model reads those receipts whole, a few at a time. Each reload
 * freezes the query, the failed sync ids and the time, so that paging, worker and export judge
 * receipts alike. It also raises a generation number, by which reports and queued steps of an
 * earlier run are dropped.
 */
#include "features/receipts/receipts_list_model.h"

#include <QTimer>
#include <algorithm>

#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "design_system/foundation/display_format.h"

namespace pos {
namespace {

constexpr std::int64_t kPartialRefundFloorMinor = 1;  // above 0.009

}  // namespace

ReceiptsListModel::ReceiptsListModel(Source source, QObject* parent)
    : QAbstractListModel(parent), _source(std::move(source)) {}

ReceiptsListModel::~ReceiptsListModel() = default;

bool ReceiptsListModel::searching() const { return !text::trim(_filter.query).empty(); }

// The rows are cleared before the reload because reload asks for as many as it finds; a new filter
// so goes back to one fetch of 100. With _started false, a view asking for more during the reset
// gets none.
void ReceiptsListModel::setFilter(const SalesHistoryFilter& filter) {
    _worker.reset();
    _filter = filter;
    beginResetModel();
    _rows.clear();
    _started = false;
    _cursor.reset();
    endResetModel();
    reload();
}

void ReceiptsListModel::reload() {
    // With no rows loaded this asks for 100, with 350 loaded for 350, so a list scrolled far down
    // is not cut back.
    const std::size_t keep = std::max<std::size_t>(_rows.size(), kFetchMatches);
    // The running count or search answers an older question.
    _worker.reset();
    ++_generation;
    _failedIds = _source.failedSaleSyncIds ? _source.failedSaleSyncIds() : std::set<std::string>{};
    _now = _source.now();
    _query = salesHistoryStoreQuery(_filter, _source.scope(), _failedIds, _now);
    _cursor.reset();
    _started = true;
    _matchIds.clear();
    _nextMatch = 0;
    _matchCount = 0;
    _counting = false;
    if (searching()) {
        // Every receipt is tested on the worker; the rows come as it finds them.
        beginResetModel();
        _rows.clear();
        endResetModel();
        _wanted = keep;
        // The worker gets copies of the filter, ids and time, since the members may change while
        // it runs.
        startWorker([filter = _filter, failed = _failedIds, now = _now](const Sale& sale) {
            return matchesSalesHistoryFilters(sale, filter, failed, now);
        });
        emit matchCountChanged();
        return;
    }
    std::vector<Row> rows = readMore(static_cast<int>(keep));
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
    _matchCount = rowCount();
    // Unless the first screen already holds every match, the store counts them on the worker.
    if (_cursor) startWorker({});
    emit matchCountChanged();
}

// Runs the frozen query; an empty match asks for a plain count. If no worker starts, _counting
// stays false.
void ReceiptsListModel::startWorker(SalesHistoryWorker::Match match) {
    if (!_source.startWorker || !_source.store || !_source.store()) return;
    const int generation = _generation;
    _worker = _source.startWorker(_query, std::move(match), this, [this, generation](SalesHistoryWorker::Report report) {
        if (generation == _generation) reported(std::move(report));
    });
    _counting = _worker != nullptr;
}

// Search reports bring ids to append to those already known, count reports a total. That total can
// trail the rows already loaded: with 100 rows and 40 counted so far, 100 is shown.
void ReceiptsListModel::reported(SalesHistoryWorker::Report report) {
    if (searching()) {
        _matchIds.insert(_matchIds.end(), std::make_move_iterator(report.newMatches.begin()),
                         std::make_move_iterator(report.newMatches.end()));
        _matchCount = static_cast<std::int64_t>(_matchIds.size());
    } else {
        // A failed count leaves what is loaded.
        _matchCount = report.failed ? rowCount() : std::max<std::int64_t>(report.matched, rowCount());
    }
    if (report.done) {
        _counting = false;
        _worker.reset();  // its thread has nothing left to do
    }
    if (searching()) showMatches();
    emit matchCountChanged();
}

void ReceiptsListModel::showMatches() {
    if (_rows.size() >= _wanted || _nextMatch >= _matchIds.size()) return;
    SalesHistoryReader* store = _source.store ? _source.store() : nullptr;
    if (!store) return;
    // Three limits meet here: the ids found, 10 per turn, and the rows still wanted. With 300 ids,
    // 95 of them shown as rows and 100 wanted, end is min(300, 105, 100) = 100.
    const std::size_t end = std::min({_matchIds.size(), _nextMatch + kShowStep, _nextMatch + (_wanted - _rows.size())});
    const std::vector<std::string> ids(_matchIds.begin() + static_cast<std::ptrdiff_t>(_nextMatch),
                                       _matchIds.begin() + static_cast<std::ptrdiff_t>(end));
    // Advances by the ids asked for, not the rows returned, so an id that yields no receipt is
    // passed over and later ids fill its place.
    _nextMatch = end;
    std::vector<Row> rows;
    for (Sale& sale : store->salesHistoryByIds(ids)) rows.push_back(Row{std::move(sale)});
    markPartialRefunds(*store, rows);
    if (!rows.empty()) {
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
        for (Row& row : rows) _rows.push_back(std::move(row));
        endInsertRows();
    }
    // The rest waits for the next turn of the event loop, so the window stays responsive; the flag
    // allows one queued turn however many reports arrive meanwhile.
    if (_rows.size() < _wanted && _nextMatch < _matchIds.size() && !_showQueued) {
        _showQueued = true;
        const int generation = _generation;
        QTimer::singleShot(0, this, [this, generation] {
            _showQueued = false;
            if (generation == _generation) showMatches();
        });
    }
}

// Asks the store once for the whole batch, about completed receipts only; the others stay
// unmarked.
void ReceiptsListModel::markPartialRefunds(SalesHistoryReader& store, std::vector<Row>& rows) const {
    std::vector<std::string> ids;
    for (const Row& row : rows) {
        if (row.sale.status == SaleStatus::completed) ids.push_back(row.sale.id);
    }
    const auto refunded = store.refundedMinorForSales(ids, _query.scope);
    for (Row& row : rows) {
        const auto it = refunded.find(row.sale.id);
        row.partiallyRefunded =
            row.sale.status == SaleStatus::completed && it != refunded.end() && it->second >= kPartialRefundFloorMinor;
    }
}

// Reads on from _cursor and leaves it where the next call continues. It may return fewer rows than
// wanted, even none, while more remain, because the filter is applied after a page is read.
std::vector<ReceiptsListModel::Row> ReceiptsListModel::readMore(int wanted) {
    std::vector<Row> found;
    SalesHistoryReader* store = _source.store ? _source.store() : nullptr;
    if (!store) {
        _cursor.reset();
        return found;
    }
    // Bounds the work of one call when few receipts pass the filter; the extra 1 per page makes
    // empty pages count too. With 100 wanted, a page of 100 of which 60 pass brings scanned to
    // 101, and the call ends with 60 rows.
    int scanned = 0;
    bool more = true;
    while (more && static_cast<int>(found.size()) < wanted && scanned < wanted) {
        const int limit = std::min(kStorePage, wanted - static_cast<int>(found.size()));
        const SalesHistoryPage page = store->getSalesHistoryPage(_query, _cursor, limit);
        scanned += static_cast<int>(page.sales.size()) + 1;
        std::vector<Row> rows;
        for (const Sale& sale : page.sales) {
            if (matchesSalesHistoryFilters(sale, _filter, _failedIds, _now)) rows.push_back(Row{sale});
        }
        markPartialRefunds(*store, rows);
        for (Row& row : rows) found.push_back(std::move(row));
        _cursor = page.next;
        more = page.next.has_value();
    }
    return found;
}

int ReceiptsListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant ReceiptsListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(receiptLabelFor(row.sale));
        case Qt::AccessibleTextRole: {
            const std::string status =
                row.partiallyRefunded ? std::string("Partially refunded") : receiptStatusLabelFor(row.sale);
            return QString::fromStdString(receiptLabelFor(row.sale) + ", " +
                                          formatDateTime(row.sale.createdAt.toLocal()) + ", " + status + ", " +
                                          paymentSummaryLabelFor(row.sale) + ", " +
                                          money::formatGhs(row.sale.totalAmount));
        }
        case PartiallyRefundedRole:
            return row.partiallyRefunded;
        default:
            return {};
    }
}

bool ReceiptsListModel::canFetchMore(const QModelIndex& parent) const {
    if (parent.isValid() || !_started) return false;
    return searching() ? _nextMatch < _matchIds.size() : _cursor.has_value();
}

void ReceiptsListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    if (searching()) {
        // Raises the target instead of reading it all at once: 100 loaded rows make it 200,
        // reached in steps of 10. A higher target still being filled is kept.
        _wanted = std::max(_wanted, _rows.size() + kFetchMatches);
        showMatches();
        return;
    }
    std::vector<Row> rows = readMore(kFetchMatches);
    if (rows.empty()) return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (Row& row : rows) _rows.push_back(std::move(row));
    endInsertRows();
}

bool ReceiptsListModel::isComplete() const {
    return searching() ? !_counting && _nextMatch >= _matchIds.size() : !_cursor.has_value();
}

bool ReceiptsListModel::isPartiallyRefunded(int row) const {
    return _rows.at(static_cast<std::size_t>(row)).partiallyRefunded;
}

std::optional<int> ReceiptsListModel::rowOfSale(const std::string& saleId) const {
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].sale.id == saleId) return static_cast<int>(i);
    }
    return std::nullopt;
}

// Reads from the store anew, past the rows loaded, and leaves the list's cursor alone. While a
// search is still running its ids are incomplete, so the query is paged from the start and
// filtered here instead. Empty batches are not handed over.
bool ReceiptsListModel::forEachMatch(const std::function<void(const std::vector<Sale>&)>& batch) const {
    SalesHistoryReader* store = _source.store ? _source.store() : nullptr;
    if (!store) return false;
    if (searching() && !_counting) {
        // The search has found every match already.
        for (std::size_t from = 0; from < _matchIds.size(); from += kStorePage) {
            const std::size_t end = std::min(_matchIds.size(), from + kStorePage);
            const std::vector<Sale> sales = store->salesHistoryByIds(
                {_matchIds.begin() + static_cast<std::ptrdiff_t>(from), _matchIds.begin() + static_cast<std::ptrdiff_t>(end)});
            if (!sales.empty()) batch(sales);
        }
        return true;
    }
    std::optional<SalesHistoryCursor> cursor;
    do {
        const SalesHistoryPage page = store->getSalesHistoryPage(_query, cursor, kStorePage);
        std::vector<Sale> matches;
        for (const Sale& sale : page.sales) {
            if (matchesSalesHistoryFilters(sale, _filter, _failedIds, _now)) matches.push_back(sale);
        }
        if (!matches.empty()) batch(matches);
        cursor = page.next;
    } while (cursor);
    return true;
}

}  // namespace pos
