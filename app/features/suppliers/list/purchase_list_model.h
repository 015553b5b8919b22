#pragma once

#include <QAbstractListModel>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/purchase.h"

namespace pos {

class SupplierOrderFigures;

enum class PurchaseSortColumn { reference, supplier, date, status, lines, total };
enum class PurchaseStatusFilter { all, draft, ordered, received, cancelled };
// The entries of a row's action menu, in menu order.
enum class PurchaseRowAction { edit, receive, returnToSupplier, recordPayment, cancel };
inline constexpr std::array<PurchaseStatusFilter, 5> kPurchaseStatusFilters = {
    PurchaseStatusFilter::all, PurchaseStatusFilter::draft, PurchaseStatusFilter::ordered,
    PurchaseStatusFilter::received, PurchaseStatusFilter::cancelled};
inline constexpr std::array<PurchaseRowAction, 5> kPurchaseRowActions = {
    PurchaseRowAction::edit, PurchaseRowAction::receive, PurchaseRowAction::returnToSupplier,
    PurchaseRowAction::recordPayment, PurchaseRowAction::cancel};

// "All", "Draft", "Waiting", "Received", "Cancelled".
QString purchaseStatusFilterLabel(PurchaseStatusFilter filter);
// The menu entry: its label ("Received" for the edit entry of a received or cancelled order), or its paused form.
QString purchaseRowActionLabel(PurchaseRowAction action, const Purchase& order, bool paused);

// One order with what its row shows, read once per change of the controller.
struct PurchaseRow {
    // Kept by the rows' owner (readPurchaseRows): a row is made beside its order, never with a copy of it.
    const Purchase& order;
    std::int64_t returnedUnits = 0;
    // The payable text ("Due in 3 days", "Paid", ...) of a received order whose ledger could be read.
    std::optional<QString> dueText;
    // False for an order the ledger cannot count (a unit cost finer than a pesewa): no ledger figures, no payment
    // or return.
    bool ledgerReadable = true;
    std::array<bool, 5> actions{};  // by PurchaseRowAction
    double subtotal = 0;
    // Lower-cased reference, supplier and, joined, everything the search looks in (UTF-8: half the bytes a keystroke
    // reads through).
    QString referenceKey;
    QString supplierKey;
    std::string searchKey;

    bool hasAction(PurchaseRowAction action) const { return actions[static_cast<std::size_t>(action)]; }
    bool hasAnyAction() const;

    // Reads the row's figures from the ledgers read once for the page (on any thread); `paused` leaves every write
    // action out.
    static PurchaseRow read(const SupplierOrderFigures& figures, const Purchase& order, bool paused);
};

// The rows of the orders, which they keep (PurchaseRow::read each).
std::shared_ptr<const std::vector<PurchaseRow>> readPurchaseRows(const SupplierOrderFigures& figures,
                                                                 std::vector<Purchase> orders, bool paused);

struct PurchaseListQuery {
    QString search;
    PurchaseStatusFilter filter = PurchaseStatusFilter::all;
    PurchaseSortColumn column = PurchaseSortColumn::date;
    bool ascending = false;

    bool operator==(const PurchaseListQuery&) const = default;
};

// Whether the row passes the filter and holds the trimmed, lower-cased query (UTF-8).
bool purchaseRowMatches(const PurchaseRow& row, PurchaseStatusFilter filter, std::string_view key);

// Every row's index sorted by the column, ties by id ascending either way: kept while only the search or the filter
// changes, which then pick rows in this order instead of sorting them again.
struct PurchaseRowOrder {
    PurchaseSortColumn column = PurchaseSortColumn::date;
    bool ascending = false;
    std::vector<int> rows;

    static PurchaseRowOrder of(const std::vector<PurchaseRow>& rows, PurchaseSortColumn column, bool ascending);
    bool sorts(const PurchaseListQuery& query) const { return column == query.column && ascending == query.ascending; }
};

// The indices of the rows shown: those of `order`, made for the query's sort, that pass its filter and search, in
// that order.
std::vector<int> visiblePurchaseRows(const std::vector<PurchaseRow>& rows, const PurchaseRowOrder& order,
                                     const PurchaseListQuery& query);

// The rows shown, over the rows read; a search only changes which are shown.
class PurchaseListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { OrderIdRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    void setRows(std::shared_ptr<const std::vector<PurchaseRow>> all, std::vector<int> shown);
    void setPausedReason(std::optional<QString> reason);
    const std::optional<QString>& pausedReason() const { return _pausedReason; }
    const PurchaseRow& rowAt(int row) const;
    std::optional<int> rowOfOrder(const std::string& id) const;
    int totalCount() const { return _all ? static_cast<int>(_all->size()) : 0; }
    std::vector<Purchase> shownOrders() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::shared_ptr<const std::vector<PurchaseRow>> _all;
    std::vector<int> _shown;
    std::optional<QString> _pausedReason;
};

}  // namespace pos
