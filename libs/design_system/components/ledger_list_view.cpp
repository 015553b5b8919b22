#include "design_system/components/ledger_list_view.h"

#include <QAbstractItemDelegate>
#include <QAccessible>
#include <QEvent>
#include <QListView>
#include <algorithm>
#include <numeric>

namespace pos {

namespace {

// Rows of one height in one column never move when their figures change. Yet QListView lays out every row again on
// a dataChanged of many rows, and without that the base view finds the rectangle of each changed row: milliseconds
// at 200,000 rows for one sale's stock. Such a change only redraws what is shown.
class LedgerListView : public QListView {
public:
    using QListView::QListView;

    void doItemsLayout() override {
        _laidOutRowHeight = rowHeightHere();
        QListView::doItemsLayout();
    }

    // A row spans the viewport: the base view kept the width the rows were laid out at, and a scroll bar that came
    // with the rows hid the right of each row (its buttons) under it.
    QRect visualRect(const QModelIndex& index) const override {
        QRect rect = QListView::visualRect(index);
        if (rect.isValid()) rect.setWidth(viewport()->width());
        return rect;
    }

protected:
    // A delegate sizes its rows for the width they are shown at, the viewport's, not the list's with its scroll bar.
    void initViewItemOption(QStyleOptionViewItem* option) const override {
        QListView::initViewItemOption(option);
        option->rect = viewport()->rect();
    }

    // A row's height may follow the list's width, and QListView does not lay a one-column list out again when its
    // width changes: a list laid out while hidden, at its default size, kept those rows once shown.
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::Resize && _laidOutRowHeight >= 0 && rowHeightHere() != _laidOutRowHeight) {
            scheduleDelayedItemsLayout();
        }
        return QListView::viewportEvent(event);
    }

    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override {
        if (topLeft == bottomRight) return QListView::dataChanged(topLeft, bottomRight, roles);
        viewport()->update();
#if QT_CONFIG(accessibility)
        if (QAccessible::isActive()) {
            QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
            event.setFirstRow(topLeft.row());
            event.setFirstColumn(topLeft.column());
            event.setLastRow(bottomRight.row());
            event.setLastColumn(bottomRight.column());
            QAccessible::updateAccessibility(&event);
        }
#endif
    }

private:
    // What the delegate asks of the first row now, given the viewport's rect as a layout gives it; -1 without rows.
    int rowHeightHere() const {
        if (!model() || model()->rowCount(rootIndex()) == 0) return -1;
        const QModelIndex first = model()->index(0, modelColumn(), rootIndex());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        return itemDelegateForIndex(first)->sizeHint(option, first).height();
    }

    int _laidOutRowHeight = -1;
};

}  // namespace

QListView* makeLedgerListView(QAbstractItemModel* model, QAbstractItemDelegate* delegate, const LedgerListNames& names,
                              QObject* events, QWidget* parent) {
    auto* view = new LedgerListView(parent);
    view->setObjectName(names.objectName);
    view->setAccessibleName(names.accessibleName);
    view->setAccessibleDescription(names.accessibleDescription);
    view->setModel(model);
    if (!delegate->parent()) delegate->setParent(view);
    view->setItemDelegate(delegate);
    view->setUniformItemSizes(true);
    // A new list is laid out over turns of 10,000 rows: QListView visits every row to lay them out, tens of
    // milliseconds for a catalogue of 200,000, and a shorter list is still laid out at once.
    view->setLayoutMode(QListView::Batched);
    view->setBatchSize(10'000);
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

std::vector<QRect> ledgerColumnRects(const QRect& content, std::span<const int> shares, int gap, int trailingWidth) {
    const int trailingLeft = content.right() - trailingWidth + 1;
    const int shared = std::max(0, trailingLeft - content.left() - gap);
    const int total = std::max(1, std::accumulate(shares.begin(), shares.end(), 0));
    std::vector<QRect> rects;
    rects.reserve(shares.size() + 1);
    int x = content.left();
    int used = 0;
    for (const int share : shares) {
        used += share;
        const int right = content.left() + shared * used / total;
        rects.emplace_back(x, content.top(), std::max(0, right - x - gap), content.height());
        x = right;
    }
    rects.emplace_back(trailingLeft, content.top(), trailingWidth, content.height());
    return rects;
}

}  // namespace pos
