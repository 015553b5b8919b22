#include "features/suppliers/dialogs/purchase_item_model.h"

#include <QChar>
#include <algorithm>
#include <string_view>

#include "core_domain/text.h"

namespace pos {

namespace {

// Case folded one code point at a time, as QString's case-blind comparison folds; ASCII without the table.
char32_t folded(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return QChar::toCaseFolded(c);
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

bool PurchaseItemModel::labelStartsWith(int row, std::u32string_view typed) const {
    // The label is read where it lies, name then SKU, and only as far as the typed text goes: a row that differs
    // at its first character costs one code point, whatever script either is written in.
    const CatalogueEntry& entry = entryAt(row);
    std::size_t next = 0;
    const auto follows = [&](std::string_view piece) {
        for (std::size_t i = 0; i < piece.size() && next < typed.size(); ++next) {
            if (folded(text::nextCodePoint(piece, i)) != typed[next]) return false;
        }
        return true;
    };
    return follows(entry.name) && follows(" (") && follows(entry.sku) && follows(")") && next == typed.size();
}

QModelIndexList PurchaseItemModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                         Qt::MatchFlags flags) const {
    const Qt::MatchFlags search = flags & ~Qt::MatchFlags(Qt::MatchWrap);
    if (role != Qt::DisplayRole || search != Qt::MatchStartsWith || hits != 1 || !start.isValid() ||
        start.model() != this) {
        return QAbstractListModel::match(start, role, value, hits, flags);
    }
    // The typed text is folded once; each row's label only as far as it is compared.
    std::u32string typed;
    for (const char32_t c : value.toString().toUcs4()) typed.push_back(folded(c));
    const int count = rowCount();
    for (int step = 0; step < count; ++step) {
        int row = start.row() + step;
        if (row >= count) {
            if (!flags.testFlag(Qt::MatchWrap)) break;
            row -= count;
        }
        if (labelStartsWith(row, typed)) return {index(row)};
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
