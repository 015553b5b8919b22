#pragma once

#include <QRect>
#include <QString>
#include <span>
#include <vector>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;
class QObject;
class QWidget;

namespace pos {

struct LedgerListNames {
    QString objectName;
    QString accessibleName;
    QString accessibleDescription;
};

// The list of a ledger page whose rows a delegate paints: uniform rows, hover tracked, scrolled by pixel, no frame,
// no horizontal bar (a wide ledger scrolls sideways as a whole), no selection or editing of its own (rows paint their
// state). A delegate without a parent becomes the list's; `events` filters the list's keys and its viewport's mouse.
// Made with the `parent` it is laid out in, it is styled once there rather than again when moved in.
QListView* makeLedgerListView(QAbstractItemModel* model, QAbstractItemDelegate* delegate, const LedgerListNames& names,
                              QObject* events, QWidget* parent = nullptr);

// The columns of a ledger row (or of its header): `content` split by `shares`, each column ending `gap` short of the
// next, then a trailing column `trailingWidth` wide at the right edge (the row's buttons).
std::vector<QRect> ledgerColumnRects(const QRect& content, std::span<const int> shares, int gap, int trailingWidth);

}  // namespace pos
