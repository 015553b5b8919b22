/*
 * Prepares purchase orders for a sortable, searchable list and serves the result to Qt views. Each
 * order is first read into a row holding its figures, permitted actions and lowercase keys, so
 * that sorting and searching need not work them out again. Sorting yields a list of indices into
 * those rows, filtering keeps a subset of the indices in the same sequence, and the model receives
 * the rows together with that subset. The indices mean something only for the row vector they were
 * made from, so newly read rows need a new order and a new subset.
 */
#include "features/suppliers/list/purchase_list_model.h"

#include <algorithm>
#include <numeric>

#include "features/suppliers/display/purchase_display.h"
#include "providers/suppliers/supplier_order_figures.h"

namespace pos {

namespace {

// Between the fields of a search key, so that a query never matches across two of them.
constexpr char kKeySeparator = '\x1f';

bool isOpen(PurchaseStatus status) { return status == PurchaseStatus::draft || status == PurchaseStatus::ordered; }

// Three-way result: negative, zero or positive. Descending order comes from the caller swapping
// the two rows, so every column here compares ascending. Reference and supplier use lowercase
// keys, which makes their order ignore case.
int compareRows(const PurchaseRow& a, const PurchaseRow& b, PurchaseSortColumn column) {
    switch (column) {
        case PurchaseSortColumn::reference:
            return a.referenceKey.compare(b.referenceKey);
        case PurchaseSortColumn::supplier:
            return a.supplierKey.compare(b.supplierKey);
        case PurchaseSortColumn::date: {
            const auto x = a.order.purchaseDate.microsecondsSinceEpoch();
            const auto y = b.order.purchaseDate.microsecondsSinceEpoch();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case PurchaseSortColumn::status:
            // Compares the status names as text, so the sequence follows neither the enumerators
            // nor the labels on screen.
            return name(a.order.status).compare(name(b.order.status));
        case PurchaseSortColumn::lines: {
            const auto x = a.order.lines.size();
            const auto y = b.order.lines.size();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case PurchaseSortColumn::total:
            return a.subtotal < b.subtotal ? -1 : (a.subtotal > b.subtotal ? 1 : 0);
    }
    return 0;
}

}  // namespace

// Takes its words from purchaseStatusLabel, so the filter and the search key name a status alike.
QString purchaseStatusFilterLabel(PurchaseStatusFilter filter) {
    switch (filter) {
        case PurchaseStatusFilter::all:
            return QStringLiteral("All");
        case PurchaseStatusFilter::draft:
            return purchaseStatusLabel(PurchaseStatus::draft);
        case PurchaseStatusFilter::ordered:
            return purchaseStatusLabel(PurchaseStatus::ordered);
        case PurchaseStatusFilter::received:
            return purchaseStatusLabel(PurchaseStatus::received);
        case PurchaseStatusFilter::cancelled:
            return purchaseStatusLabel(PurchaseStatus::cancelled);
    }
    return {};
}

QString purchaseRowActionLabel(PurchaseRowAction action, const Purchase& order, bool paused) {
    switch (action) {
        case PurchaseRowAction::edit:
            if (paused) return QStringLiteral("Edit paused");
            return isOpen(order.status) ? QStringLiteral("Edit") : QStringLiteral("Received");
        case PurchaseRowAction::receive:
            return paused ? QStringLiteral("Receive paused") : QStringLiteral("Receive");
        case PurchaseRowAction::returnToSupplier:
            return paused ? QStringLiteral("Return paused") : QStringLiteral("Return to supplier");
        case PurchaseRowAction::recordPayment:
            return paused ? QStringLiteral("Payment paused") : QStringLiteral("Record payment");
        case PurchaseRowAction::cancel:
            return paused ? QStringLiteral("Cancel paused") : QStringLiteral("Cancel");
    }
    return {};
}

bool PurchaseRow::hasAnyAction() const {
    return std::any_of(actions.begin(), actions.end(), [](bool present) { return present; });
}

// The ledger figures are asked for only when the order is received; any other status keeps the
// row's defaults for them. The paused flag affects the actions alone, while figures and keys are
// filled either way.
PurchaseRow PurchaseRow::read(const SupplierOrderFigures& figures, const Purchase& order, bool paused) {
    PurchaseRow row{.order = order};
    const bool received = order.status == PurchaseStatus::received;
    std::int64_t returnable = 0;
    if (received) {
        const SupplierOrderFigures::OrderFigures own = figures.of(order);
        row.returnedUnits = own.returnedUnits;
        returnable = own.returnableUnits;
        // Shown without its ledger figures rather than failing the page.
        row.ledgerReadable = own.payableAgingLabel.has_value();
        if (own.payableAgingLabel) row.dueText = QString::fromStdString(*own.payableAgingLabel);
    }
    if (!paused) {
        const bool open = isOpen(order.status);
        row.actions[static_cast<std::size_t>(PurchaseRowAction::edit)] = open;
        row.actions[static_cast<std::size_t>(PurchaseRowAction::receive)] = open;
        row.actions[static_cast<std::size_t>(PurchaseRowAction::cancel)] = open;
        // The readable check matters: without a payable label dueText is never filled, so it would
        // differ from "Paid" and wrongly offer a payment.
        if (received && row.ledgerReadable) {
            // The payable text reads "Paid" exactly when nothing is outstanding.
            row.actions[static_cast<std::size_t>(PurchaseRowAction::recordPayment)] = row.dueText != QStringLiteral("Paid");
            row.actions[static_cast<std::size_t>(PurchaseRowAction::returnToSupplier)] = returnable >= 1;
        }
    }
    row.subtotal = order.subtotal();
    row.referenceKey = QString::fromStdString(order.reference).toLower();
    row.supplierKey = QString::fromStdString(order.supplierName).toLower();
    // Joined, then converted and lowered once (field by field, the copies cost more than the row's figures); the
    // separator ends any malformed text of a field, so the key is the same.
    const std::string status = purchaseStatusLabel(order.status).toStdString();
    // The exact byte count before lowering: 2 separators in the head and 2 for each line. A
    // reference of 5, a supplier of 8, "Received" and one line with a name of 6 and a SKU of 4
    // give 5 + 8 + 8 + 2 + 6 + 4 + 2 = 35.
    std::size_t length = order.reference.size() + order.supplierName.size() + status.size() + 2;
    for (const PurchaseLine& line : order.lines) length += line.productName.size() + (line.sku ? line.sku->size() : 0) + 2;
    std::string key;
    key.reserve(length);
    key.append(order.reference).append(1, kKeySeparator).append(order.supplierName).append(1, kKeySeparator);
    key.append(status);
    // A line without a SKU still gets both separators, leaving an empty last field.
    for (const PurchaseLine& line : order.lines) {
        key.append(1, kKeySeparator).append(line.productName).append(1, kKeySeparator);
        if (line.sku) key.append(*line.sku);
    }
    // Lowered as Unicode text, then stored as UTF-8 for a plain byte search. The key holds the
    // plain status label, so "waiting" finds ordered orders, but a partly returned one is found
    // under "received".
    row.searchKey = QString::fromStdString(key).toLower().toStdString();
    return row;
}

std::shared_ptr<const std::vector<PurchaseRow>> readPurchaseRows(const SupplierOrderFigures& figures,
                                                                 std::vector<Purchase> orders, bool paused) {
    // The orders stay where they were read: a shop's orders moved into rows of their own took as long again to
    // place in fresh memory.
    struct Owner {
        std::vector<Purchase> orders;
        std::vector<PurchaseRow> rows;
    };
    // The orders must reach their final place before any row is read, because the rows refer to
    // them there.
    auto owner = std::make_shared<Owner>();
    owner->orders = std::move(orders);
    owner->rows.reserve(owner->orders.size());
    for (const Purchase& order : owner->orders) owner->rows.push_back(PurchaseRow::read(figures, order, paused));
    // An aliasing pointer: it points at the rows but shares ownership of the whole Owner, so the
    // orders live as long as anyone holds the rows.
    return {owner, &owner->rows};
}

// Expects a key already lowered and in UTF-8, as visiblePurchaseRows prepares it; an empty key
// matches every row that passes the filter.
bool purchaseRowMatches(const PurchaseRow& row, PurchaseStatusFilter filter, std::string_view key) {
    if (filter != PurchaseStatusFilter::all) {
        // Relies on the filter listing the statuses in the same sequence as PurchaseStatus, with
        // "all" in front: filter value 2 becomes status value 1. A status added to one enum must
        // go to the same place in the other.
        const auto wanted = static_cast<PurchaseStatus>(static_cast<int>(filter) - 1);
        if (row.order.status != wanted) return false;
    }
    return key.empty() || std::string_view(row.searchKey).find(key) != std::string_view::npos;
}

// Sorts indices, so the rows themselves never move.
PurchaseRowOrder PurchaseRowOrder::of(const std::vector<PurchaseRow>& rows, PurchaseSortColumn column, bool ascending) {
    PurchaseRowOrder order{.column = column, .ascending = ascending, .rows = std::vector<int>(rows.size())};
    std::iota(order.rows.begin(), order.rows.end(), 0);
    std::sort(order.rows.begin(), order.rows.end(), [&](int x, int y) {
        const PurchaseRow& a = rows[static_cast<std::size_t>(x)];
        const PurchaseRow& b = rows[static_cast<std::size_t>(y)];
        const int compared = ascending ? compareRows(a, b, column) : compareRows(b, a, column);
        if (compared != 0) return compared < 0;
        // Ties go by ascending id in both directions. std::sort does not keep equal elements in
        // place, so without this, rows with the same total could change places between sorts.
        return a.order.id < b.order.id;
    });
    return order;
}

// Filtering keeps the sorted sequence, so a new search needs no new sort: order {2, 0, 1} with row
// 0 rejected gives {2, 1}.
std::vector<int> visiblePurchaseRows(const std::vector<PurchaseRow>& rows, const PurchaseRowOrder& order,
                                     const PurchaseListQuery& query) {
    // Lowered the same way as the search keys. Trimming makes a search of blanks alone count as no
    // search.
    const std::string key = query.search.trimmed().toLower().toStdString();
    std::vector<int> shown;
    shown.reserve(order.rows.size());
    for (int index : order.rows) {
        if (purchaseRowMatches(rows[static_cast<std::size_t>(index)], query.filter, key)) shown.push_back(index);
    }
    return shown;
}

// The indices in shown must point into all. Both are replaced inside one reset, so views never
// read new indices against old rows.
void PurchaseListModel::setRows(std::shared_ptr<const std::vector<PurchaseRow>> all, std::vector<int> shown) {
    beginResetModel();
    _all = std::move(all);
    _shown = std::move(shown);
    endResetModel();
}

void PurchaseListModel::setPausedReason(std::optional<QString> reason) { _pausedReason = std::move(reason); }

// Two steps: the view's row picks an index from _shown, and that picks the row in _all. With
// _shown {2, 1}, row 0 is (*_all)[2]. A row outside _shown throws from at(), but the second lookup
// is unchecked and relies on setRows.
const PurchaseRow& PurchaseListModel::rowAt(int row) const { return (*_all)[static_cast<std::size_t>(_shown.at(static_cast<std::size_t>(row)))]; }

// Searches the shown rows only, so an order hidden by the filter gives nullopt. The position holds
// until the next setRows.
std::optional<int> PurchaseListModel::rowOfOrder(const std::string& id) const {
    for (std::size_t i = 0; i < _shown.size(); ++i) {
        if (rowAt(static_cast<int>(i)).order.id == id) return static_cast<int>(i);
    }
    return std::nullopt;
}

// Returns copies in the sequence on screen, which stay valid after the model is reset.
std::vector<Purchase> PurchaseListModel::shownOrders() const {
    std::vector<Purchase> orders;
    orders.reserve(_shown.size());
    for (int index : _shown) orders.push_back((*_all)[static_cast<std::size_t>(index)].order);
    return orders;
}

int PurchaseListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: Qt asks for the children of an item through a valid parent, and there are none.
    return parent.isValid() ? 0 : static_cast<int>(_shown.size());
}

QVariant PurchaseListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const PurchaseRow& row = rowAt(index.row());
    switch (role) {
        case OrderIdRole:
            return QString::fromStdString(row.order.id);
        case Qt::DisplayRole:
            return QString::fromStdString(row.order.reference);
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            // Unlike the display text, this falls back to the date for a blank reference and tells
            // of returned units in the status.
            return purchaseDisplayLabel(row.order) + QStringLiteral(", ") +
                   QString::fromStdString(row.order.supplierName) + QStringLiteral(", ") +
                   purchaseOperationalStatus(row.order, row.returnedUnits).label + QStringLiteral(", ") +
                   purchaseMoneyText(row.subtotal);
        default:
            return {};
    }
}

}  // namespace pos
