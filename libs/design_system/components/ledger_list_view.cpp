#include "design_system/components/ledger_list_view.h"

#include <QAbstractItemDelegate>
#include <QListView>

namespace pos {

QListView* makeLedgerListView(QAbstractItemModel* model, QAbstractItemDelegate* delegate, const LedgerListNames& names,
                              QObject* events) {
    auto* view = new QListView;
    view->setObjectName(names.objectName);
    view->setAccessibleName(names.accessibleName);
    view->setAccessibleDescription(names.accessibleDescription);
    view->setModel(model);
    if (!delegate->parent()) delegate->setParent(view);
    view->setItemDelegate(delegate);
    view->setUniformItemSizes(true);
    view->setMouseTracking(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (events) {
        view->viewport()->installEventFilter(events);
        view->installEventFilter(events);
    }
    return view;
}

}  // namespace pos
