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

void ReceiptsListModel::setFilter(const SalesHistoryFilter& filter) {
    _filter = filter;
    beginResetModel();
    _rows.clear();
    _started = false;
    _cursor.reset();
    endResetModel();
    reload();
}

void ReceiptsListModel::reload() {
    const std::size_t keep = std::max<std::size_t>(_rows.size(), kFetchMatches);
    _failedIds = _source.failedSaleSyncIds ? _source.failedSaleSyncIds() : std::set<std::string>{};
    _now = _source.now();
    _query = salesHistoryStoreQuery(_filter, _source.scope(), _failedIds, _now);
    _cursor.reset();
    _started = true;
    std::vector<Row> rows;
    // Without a search the rows wanted are found within as many reads; a search reads on within its budget.
    const int budget = std::max<int>(static_cast<int>(keep), kFetchScanBudget);
    rows = readMore(static_cast<int>(keep), budget);
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
    startCount();
}

std::vector<ReceiptsListModel::Row> ReceiptsListModel::readMore(int wanted, int scanBudget) {
    std::vector<Row> found;
    SalesHistoryReader* store = _source.store ? _source.store() : nullptr;
    if (!store) {
        _cursor.reset();
        return found;
    }
    int scanned = 0;
    bool more = true;
    while (more && static_cast<int>(found.size()) < wanted && scanned < scanBudget) {
        const int limit = std::min(kStorePage, std::max(wanted - static_cast<int>(found.size()), 1));
        const SalesHistoryPage page =
            store->getSalesHistoryPage(_query, _cursor, text::trim(_filter.query).empty() ? limit : kStorePage);
        scanned += static_cast<int>(page.sales.size());
        std::vector<std::string> ids;
        const std::size_t first = found.size();
        for (const Sale& sale : page.sales) {
            if (!matchesSalesHistoryFilters(sale, _filter, _failedIds, _now)) continue;
            found.push_back(Row{sale});
            if (sale.status == SaleStatus::completed) ids.push_back(sale.id);
        }
        const auto refunded = store->refundedMinorForSales(ids, _query.scope);
        for (std::size_t i = first; i < found.size(); ++i) {
            const auto it = refunded.find(found[i].sale.id);
            found[i].partiallyRefunded = found[i].sale.status == SaleStatus::completed && it != refunded.end() &&
                                         it->second >= kPartialRefundFloorMinor;
        }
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
    return !parent.isValid() && _started && _cursor.has_value();
}

void ReceiptsListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    std::vector<Row> rows = readMore(kFetchMatches, kFetchScanBudget);
    if (rows.empty()) {
        // Nothing matched within the budget: the view asks again while it has room, the event loop runs between.
        if (_cursor) QTimer::singleShot(0, this, [this] { fetchMore({}); });
        return;
    }
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (Row& row : rows) _rows.push_back(std::move(row));
    endInsertRows();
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

void ReceiptsListModel::startCount() {
    ++_countGeneration;
    SalesHistoryReader* store = _source.store ? _source.store() : nullptr;
    if (!store) {
        _counting.reset();
        _matchCount = 0;
        emit matchCountChanged();
        return;
    }
    if (!_cursor) {
        // Every match is already loaded.
        _counting.reset();
        _matchCount = rowCount();
        emit matchCountChanged();
        return;
    }
    _counting = std::optional<SalesHistoryCursor>{};
    _counted = 0;
    _matchCount = rowCount();
    emit matchCountChanged();
    const int generation = _countGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == _countGeneration) countStep();
    });
}

void ReceiptsListModel::countStep() {
    SalesHistoryReader* store = _source.store ? _source.store() : nullptr;
    if (!store || !_counting) return;
    std::optional<SalesHistoryCursor> cursor = *_counting;
    bool done = false;
    if (text::trim(_filter.query).empty()) {
        // The store answers the whole filter: it counts a stretch of the history index per turn of the event loop.
        const SalesHistoryCountStep step = store->countSalesHistoryStep(_query, cursor, kCountStep);
        _counted += step.counted;
        cursor = step.next;
        done = !cursor;
    } else {
        int scanned = 0;
        while (scanned < kFetchScanBudget) {
            const SalesHistoryPage page = store->getSalesHistoryPage(_query, cursor, kStorePage);
            scanned += kStorePage;
            for (const Sale& sale : page.sales) {
                _counted += matchesSalesHistoryFilters(sale, _filter, _failedIds, _now);
            }
            cursor = page.next;
            if (!cursor) {
                done = true;
                break;
            }
        }
    }
    if (done) {
        _counting.reset();
        _matchCount = _counted;
    } else {
        _counting = cursor;
        _matchCount = std::max<std::int64_t>(_counted, rowCount());
        const int generation = _countGeneration;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == _countGeneration) countStep();
        });
    }
    emit matchCountChanged();
}

bool ReceiptsListModel::forEachMatch(const std::function<void(const std::vector<Sale>&)>& batch) const {
    SalesHistoryReader* store = _source.store ? _source.store() : nullptr;
    if (!store) return false;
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
