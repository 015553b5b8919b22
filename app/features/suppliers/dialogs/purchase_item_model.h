#pragma once

#include <QAbstractListModel>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/catalogue_entry.h"

namespace pos {

// The supplier order editor's "Item" choices: the products an order can stock, over a catalogue snapshot held as
// entries, one row a product, labelled name (SKU) and carrying the product id. Rows are positions into the
// snapshot, so a shop of tens of thousands of products costs a vector of ints, and a label is made only when the
// view paints or searches it.
class PurchaseItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Snapshot = std::shared_ptr<const std::vector<CatalogueEntry>>;

    // Stock-tracked products that are not services.
    static bool isEligible(const CatalogueEntry& entry) { return entry.affectsInventory(); }

    using QAbstractListModel::QAbstractListModel;

    // Takes the eligible entries among `positions` (snapshot positions in list order). Rows equal to the ones held,
    // over the same snapshot, only repaint (a sale's stock patched in place); others reset the model.
    void show(Snapshot snapshot, const std::vector<int>& positions);
    // The row of the product, or -1.
    int rowOf(const std::string& id) const;
    std::optional<std::string> idAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The type-ahead's search (the first label from `start` on that starts with the typed text, letter case aside
    // as QString folds it) reads the entries' own text, making no label; every other search is the model's own.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override;

private:
    const CatalogueEntry& entryAt(int row) const;
    QString labelAt(int row) const;
    // `typed` is case folded.
    bool labelStartsWith(int row, std::u32string_view typed) const;

    Snapshot _snapshot;
    std::vector<int> _rows;
};

}  // namespace pos
