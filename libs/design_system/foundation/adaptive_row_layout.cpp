/*
 * Provides layouts that change their arrangement with the available width. AdaptiveRowLayout has a
 * main and a trailing slot, side by side from the breakpoint on and stacked below it.
 * EndFlowLayout wraps its items into as many rows as needed, and ActionRowLayout puts them either
 * all in one row or all in one column. Heights are computed by the same rules that setGeometry()
 * applies, so the height asked for matches the result. Items of hidden widgets count as empty and
 * take neither space nor gap.
 */
#include "design_system/foundation/adaptive_row_layout.h"

#include <QWidget>
#include <algorithm>

namespace pos {

// ---- AdaptiveRowLayout ----

AdaptiveRowLayout::AdaptiveRowLayout(int breakpoint, int rowGap, int stackGap, QWidget* parent)
    : QLayout(parent), _breakpoint(breakpoint), _rowGap(rowGap), _stackGap(stackGap) {
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveRowLayout::~AdaptiveRowLayout() {
    // A layout owns its items and must delete them; the widgets belong to their parent and
    // survive.
    delete _main;
    delete _trailing;
}

void AdaptiveRowLayout::setMain(QWidget* widget) {
    // The main item comes first in itemAt(), so index 0 is the main one whenever it exists.
    if (_main) delete takeAt(0);
    if (widget) {
        addChildWidget(widget);
        _main = new QWidgetItem(widget);
    }
    invalidate();
}

void AdaptiveRowLayout::setTrailing(QWidget* widget) {
    if (_trailing) {
        // The widget is read before its item is deleted. It is hidden afterwards, since it stays a
        // child of the parent and would remain on screen at its last place.
        QWidget* old = _trailing->widget();
        delete _trailing;
        _trailing = nullptr;
        if (old && old != widget) old->hide();
    }
    if (widget) {
        addChildWidget(widget);
        _trailing = new QWidgetItem(widget);
    }
    invalidate();
}

QWidget* AdaptiveRowLayout::trailing() const { return _trailing ? _trailing->widget() : nullptr; }

void AdaptiveRowLayout::setBreakpoint(int breakpoint) {
    _breakpoint = breakpoint;
    invalidate();
}

bool AdaptiveRowLayout::isWideAt(int width) const {
    const QMargins m = contentsMargins();
    // Takes the outer width. With a breakpoint of 560 and side margins of 12, 583 is narrow and
    // 584 is wide.
    return width - m.left() - m.right() >= _breakpoint;
}

// Just stores the listener; setGeometry() calls it when the mode differs from the last one.
void AdaptiveRowLayout::setModeListener(std::function<void(bool)> listener) { _listener = std::move(listener); }

void AdaptiveRowLayout::addItem(QLayoutItem* item) {
    if (!_main) {
        _main = item;
    } else if (!_trailing) {
        _trailing = item;
    } else {
        delete item;  // two slots only
    }
}

QLayoutItem* AdaptiveRowLayout::itemAt(int index) const {
    QLayoutItem* items[] = {_main, _trailing};
    int seen = 0;
    for (QLayoutItem* item : items) {
        // Indexes skip empty slots: with no main item, index 0 is the trailing one. The counter
        // moves on only for a filled slot.
        if (item && seen++ == index) return item;
    }
    return nullptr;
}

QLayoutItem* AdaptiveRowLayout::takeAt(int index) {
    // An index out of range gives null; the comparisons below then leave filled slots alone.
    QLayoutItem* item = itemAt(index);
    if (item == _main) _main = nullptr;
    if (item == _trailing) _trailing = nullptr;
    return item;
}

int AdaptiveRowLayout::count() const { return (_main ? 1 : 0) + (_trailing ? 1 : 0); }

int AdaptiveRowLayout::itemHeight(QLayoutItem* item, int width) {
    if (!item || item->isEmpty()) return 0;
    const int h = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    // The minimum height is a floor, even when the height for this width is smaller.
    return std::max(h, item->minimumSize().height());
}

// Computes positions relative to the area inside the margins. heightForWidth() takes the height
// from here and setGeometry() the rectangles, so a change in this method reaches both.
AdaptiveRowLayout::Placement AdaptiveRowLayout::place(int w) const {
    Placement p;
    const bool hasTrailing = _trailing && !_trailing->isEmpty();
    const bool hasMain = _main && !_main->isEmpty();
    if (!hasTrailing) {
        p.height = hasMain ? itemHeight(_main, w) : 0;
        p.main = QRect(0, 0, w, p.height);
        return p;
    }
    // The hint is first limited to the row and then raised to the minimum size. The minimum may be
    // wider than the row, hence the second limit on the next line.
    const QSize ts = _trailing->sizeHint().boundedTo(QSize(w, QWIDGETSIZE_MAX)).expandedTo(_trailing->minimumSize());
    const int tw = std::min(ts.width(), w);
    if (w >= _breakpoint) {
        // At 600 wide, with a trailing width of 120 and a gap of 12, the main block gets 468 and
        // the trailing one starts at 480.
        const int mw = hasMain ? std::max(0, w - tw - _rowGap) : 0;
        const int mh = hasMain ? itemHeight(_main, mw) : 0;
        const int th = _trailing->hasHeightForWidth() ? _trailing->heightForWidth(tw) : ts.height();
        p.height = std::max(mh, th);
        // The lower block is centred on the taller: heights of 40 and 30 put the 30 at y = 5.
        p.main = QRect(0, (p.height - mh) / 2, mw, mh);
        p.trailing = QRect(w - tw, (p.height - th) / 2, tw, th);
        return p;
    }
    const int mh = hasMain ? itemHeight(_main, w) : 0;
    // Stacked, a main height of 40 and a gap of 8 put the trailing block at 48, still at the right
    // edge; 30 more makes 78 in total.
    const int top = hasMain ? mh + _stackGap : 0;
    const int th = _trailing->hasHeightForWidth() ? _trailing->heightForWidth(tw) : ts.height();
    p.main = QRect(0, 0, w, mh);
    p.trailing = QRect(w - tw, top, tw, th);
    p.height = top + th;
    return p;
}

QSize AdaptiveRowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    int w = 0;
    if (_main && !_main->isEmpty()) w += _main->sizeHint().width();
    if (_trailing && !_trailing->isEmpty()) w += (w ? _rowGap : 0) + _trailing->sizeHint().width();
    // Asks for at least the breakpoint, so the preferred size is the wide form even when the
    // contents need less.
    w = std::max(w, _breakpoint);
    return {w + m.left() + m.right(), heightForWidth(w + m.left() + m.right())};
}

QSize AdaptiveRowLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    int w = 0;
    if (_main && !_main->isEmpty()) w = _main->minimumSize().width();
    // The wider block decides, not the sum, because the blocks can be stacked.
    if (_trailing && !_trailing->isEmpty()) w = std::max(w, _trailing->minimumSize().width());
    // The height here is the margins alone; what the content needs depends on the width and comes
    // from heightForWidth().
    return {w + m.left() + m.right(), m.top() + m.bottom()};
}

int AdaptiveRowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return place(width - m.left() - m.right()).height + m.top() + m.bottom();
}

void AdaptiveRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const int wide = inner.width() >= _breakpoint ? 1 : 0;
    if (wide != _lastWide) {
        // The mode is stored before the call, so a layout pass started by the listener does not
        // report it again. Placement follows the call and so measures any change the listener
        // made.
        _lastWide = wide;
        if (_listener) _listener(wide == 1);
    }
    const Placement p = place(inner.width());
    if (_main && !_main->isEmpty()) {
        QRect r = p.main.translated(inner.topLeft());
        // Without a trailing block the main block takes all the height it is given.
        if (!_trailing || _trailing->isEmpty()) r.setHeight(std::max(r.height(), inner.height()));
        _main->setGeometry(r);
    }
    if (_trailing && !_trailing->isEmpty()) _trailing->setGeometry(p.trailing.translated(inner.topLeft()));
}

// ---- ItemListLayout ----

ItemListLayout::~ItemListLayout() { qDeleteAll(_items); }

void ItemListLayout::addItem(QLayoutItem* item) { _items.append(item); }
// value() returns null past the end, which is how Qt's loops over a layout's items know where to
// stop.
QLayoutItem* ItemListLayout::itemAt(int index) const { return _items.value(index); }
QLayoutItem* ItemListLayout::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

// ---- EndFlowLayout ----

EndFlowLayout::EndFlowLayout(int spacing, QWidget* parent) : ItemListLayout(parent) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

QSize EndFlowLayout::sizeHint() const {
    int w = 0, h = 0, n = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        // The gap is added from the second shown item on: widths of 80 and 100 with spacing 8 give
        // 188.
        w += item->sizeHint().width() + (n++ ? spacing() : 0);
        h = std::max(h, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize EndFlowLayout::minimumSize() const {
    QSize s;
    for (QLayoutItem* item : _items) {
        // The largest single item is enough, since each can stand in a row of its own.
        if (!item->isEmpty()) s = s.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// A dry run of arrange(): it measures the rows without moving an item.
int EndFlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void EndFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int EndFlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const int gap = spacing();
    // Starts with one empty row, so last() is valid from the first item on; with nothing to show,
    // the row is skipped below.
    QList<QList<QLayoutItem*>> rows{{}};
    int used = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        // An item wider than the area is narrowed to it and so fits in a row by itself.
        const int w = std::min(item->sizeHint().width(), inner.width());
        // Widths of 90, 90 and 60 in 200 with gap 8: the first two use 188, the third would reach
        // 256 and opens a new row.
        if (!rows.last().isEmpty() && used + gap + w > inner.width()) {
            rows.append(QList<QLayoutItem*>{});
            used = 0;
        }
        used += (rows.last().isEmpty() ? 0 : gap) + w;
        rows.last().append(item);
    }
    int y = inner.top();
    for (const auto& row : rows) {
        if (row.isEmpty()) continue;
        int rowH = 0, rowW = 0;
        for (QLayoutItem* item : row) {
            rowH = std::max(rowH, item->sizeHint().height());
            rowW += std::min(item->sizeHint().width(), inner.width());
        }
        rowW += gap * (static_cast<int>(row.size()) - 1);
        // QRect::right() is the last pixel inside, so the edge lies one further.
        int x = _startAligned ? inner.left() : inner.right() + 1 - rowW;
        for (QLayoutItem* item : row) {
            const QSize s(std::min(item->sizeHint().width(), inner.width()), item->sizeHint().height());
            if (apply) item->setGeometry(QRect(QPoint(x, y + (rowH - s.height()) / 2), s));
            x += s.width() + gap;
        }
        y += rowH + gap;
    }
    // Takes off the gap after the last row: two rows of 30 with gap 8 move y by 76, and the height
    // is 68.
    const int contentHeight = y == inner.top() ? 0 : y - gap - inner.top();
    const QMargins m = contentsMargins();
    return contentHeight + m.top() + m.bottom();
}

// ---- ActionRowLayout ----

ActionRowLayout::ActionRowLayout(int spacing, QWidget* parent) : ItemListLayout(parent) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

QList<QLayoutItem*> ActionRowLayout::visibleItems() const {
    QList<QLayoutItem*> out;
    for (QLayoutItem* item : _items) {
        if (!item->isEmpty()) out.append(item);
    }
    return out;
}

int ActionRowLayout::rowWidth() const {
    int w = 0;
    const QList<QLayoutItem*> items = visibleItems();
    for (QLayoutItem* item : items) w += item->sizeHint().width();
    // The lower bound keeps an empty row from subtracting a gap.
    return w + spacing() * std::max<int>(0, static_cast<int>(items.size()) - 1);
}

bool ActionRowLayout::isStackedAt(int width) const {
    const QMargins m = contentsMargins();
    // An exact fit stays in one row.
    return rowWidth() > width - m.left() - m.right();
}

QSize ActionRowLayout::sizeHint() const {
    int h = 0;
    // Describes the one-row form, whose height is that of the tallest item.
    for (QLayoutItem* item : visibleItems()) h = std::max(h, item->sizeHint().height());
    const QMargins m = contentsMargins();
    return {rowWidth() + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize ActionRowLayout::minimumSize() const {
    QSize s;
    for (QLayoutItem* item : visibleItems()) s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int ActionRowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const QList<QLayoutItem*> items = visibleItems();
    if (!isStackedAt(width)) return sizeHint().height();
    int h = 0;
    for (QLayoutItem* item : items) h += item->sizeHint().height();
    // Three items 32 high with spacing 8 need 96 + 16 = 112, plus the margins.
    return h + spacing() * std::max<int>(0, static_cast<int>(items.size()) - 1) + m.top() + m.bottom();
}

void ActionRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem*> items = visibleItems();
    // Passes the outer width, because isStackedAt() removes the margins itself.
    if (!isStackedAt(rect.width())) {
        // Starts far enough left for the row to end at the right edge: a row of 300 in an area 400
        // wide from 0 starts at 100.
        int x = inner.right() + 1 - rowWidth();
        int rowH = 0;
        for (QLayoutItem* item : items) rowH = std::max(rowH, item->sizeHint().height());
        for (QLayoutItem* item : items) {
            const QSize s = item->sizeHint();
            item->setGeometry(QRect(QPoint(x, inner.top() + (rowH - s.height()) / 2), s));
            x += s.width() + spacing();
        }
        return;
    }
    int y = inner.top();
    for (QLayoutItem* item : items) {
        // Stacked items keep their own width up to that of the area, and their order runs from top
        // to bottom.
        const QSize s(std::min(item->sizeHint().width(), inner.width()), item->sizeHint().height());
        item->setGeometry(QRect(QPoint(inner.right() + 1 - s.width(), y), s));
        y += s.height() + spacing();
    }
}

}  // namespace pos
