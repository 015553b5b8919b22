#include "features/suppliers/dialogs/purchase_item_model.h"

namespace pos {

void PurchaseItemModel::show(Snapshot snapshot, const std::vector<int>& positions) {
    std::vector<int> rows;
    rows.reserve(positions.size());
    for (const int position : positions) {
        if (isEligible((*snapshot)[static_cast<std::size_t>(position)])) rows.push_back(position);
    }
    if (snapshot == _snapshot && rows == _rows) {
        if (!_rows.empty()) emit dataChanged(index(0), index(static_cast<int>(_rows.size()) - 1));
        return;
    }
    beginResetModel();
    _snapshot = std::move(snapshot);
    _rows = std::move(rows);
    endResetModel();
}

int PurchaseItemModel::rowOf(const std::string& id) const {
    for (std::size_t row = 0; row < _rows.size(); ++row) {
        if ((*_snapshot)[static_cast<std::size_t>(_rows[row])].id == id) return static_cast<int>(row);
    }
    return -1;
}

std::optional<std::string> PurchaseItemModel::idAt(int row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    return (*_snapshot)[static_cast<std::size_t>(_rows[static_cast<std::size_t>(row)])].id;
}

int PurchaseItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant PurchaseItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CatalogueEntry& entry = (*_snapshot)[static_cast<std::size_t>(_rows[static_cast<std::size_t>(index.row())])];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return QString::fromStdString(entry.name) + QStringLiteral(" (") + QString::fromStdString(entry.sku) +
                   QStringLiteral(")");
        case Qt::UserRole:
            return QString::fromStdString(entry.id);
        default:
            return {};
    }
}

}  // namespace pos
