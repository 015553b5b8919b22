#include "features/suppliers/dialogs/purchase_item_model.h"

#include <algorithm>
#include <string_view>

#include "core_domain/text.h"

namespace pos {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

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
        if (entryAt(static_cast<int>(row)).id == id) return static_cast<int>(row);
    }
    return -1;
}

std::optional<std::string> PurchaseItemModel::idAt(int row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    return entryAt(row).id;
}

const CatalogueEntry& PurchaseItemModel::entryAt(int row) const {
    return (*_snapshot)[static_cast<std::size_t>(_rows[static_cast<std::size_t>(row)])];
}

QString PurchaseItemModel::labelAt(int row) const {
    const CatalogueEntry& entry = entryAt(row);
    return QString::fromStdString(entry.name) + QStringLiteral(" (") + QString::fromStdString(entry.sku) +
           QStringLiteral(")");
}

bool PurchaseItemModel::labelStartsWith(int row, const QString& text, const std::string& typed) const {
    const std::string_view name = entryAt(row).name;
    // ASCII text typed within an ASCII name compares the entry's own bytes; anything else the label as Qt would.
    if (typed.empty() || typed.size() > name.size() || !isAscii(name.substr(0, typed.size()))) {
        return labelAt(row).startsWith(text, Qt::CaseInsensitive);
    }
    return text::equalsIgnoreAsciiCase(name.substr(0, typed.size()), typed);
}

QModelIndexList PurchaseItemModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                         Qt::MatchFlags flags) const {
    const Qt::MatchFlags search = flags & ~Qt::MatchFlags(Qt::MatchWrap);
    if (role != Qt::DisplayRole || search != Qt::MatchStartsWith || hits != 1 || !start.isValid() ||
        start.model() != this) {
        return QAbstractListModel::match(start, role, value, hits, flags);
    }
    const QString text = value.toString();
    const std::string typed = text.toStdString();
    const std::string ascii = isAscii(typed) ? typed : std::string();
    const int count = rowCount();
    for (int step = 0; step < count; ++step) {
        int row = start.row() + step;
        if (row >= count) {
            if (!flags.testFlag(Qt::MatchWrap)) break;
            row -= count;
        }
        if (labelStartsWith(row, text, ascii)) return {index(row)};
    }
    return {};
}

int PurchaseItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant PurchaseItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return labelAt(index.row());
        case Qt::UserRole:
            return QString::fromStdString(entryAt(index.row()).id);
        default:
            return {};
    }
}

}  // namespace pos
