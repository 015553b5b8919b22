#pragma once

#include <QString>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;
class QObject;

namespace pos {

struct LedgerListNames {
    QString objectName;
    QString accessibleName;
    QString accessibleDescription;
};

// The list of a ledger page whose rows a delegate paints: uniform rows, hover tracked, scrolled by pixel, no frame,
// no horizontal bar (a wide ledger scrolls sideways as a whole), no selection or editing of its own (rows paint their
// state). A delegate without a parent becomes the list's; `events` filters the list's keys and its viewport's mouse.
QListView* makeLedgerListView(QAbstractItemModel* model, QAbstractItemDelegate* delegate, const LedgerListNames& names,
                              QObject* events);

}  // namespace pos
