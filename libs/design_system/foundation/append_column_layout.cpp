/*
 * Stacks the visible items at full width. The size queries and setGeometry() walk the items alike,
 * skipping empty ones and putting spacing only between visible ones. setGeometry() compares each
 * rectangle with the one in _placed and moves only the items that differ, so _placed must keep the
 * order of _items.
 */
#include "design_system/foundation/append_column_layout.h"

#include <algorithm>

namespace pos {

AppendColumnLayout::AppendColumnLayout(int spacing, QWidget* parent) : ItemListLayout(parent) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

int AppendColumnLayout::itemHeight(QLayoutItem* item, int width) const {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

QSize AppendColumnLayout::sizeHint() const {
    int w = 0, h = 0, n = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        w = std::max(w, s.width());
        // The first visible item adds no gap: heights 10, 20 and 30 with spacing 8 give 10 + 28 +
        // 38 = 76.
        h += s.height() + (n++ ? spacing() : 0);
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize AppendColumnLayout::minimumSize() const {
    int w = 0, h = 0, n = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize s = item->minimumSize();
        w = std::max(w, s.width());
        h += s.height() + (n++ ? spacing() : 0);
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

int AppendColumnLayout::heightForWidth(int width) const {
    if (width == _hfwWidth) return _hfwHeight;
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    int h = 0, n = 0;
    for (QLayoutItem* item : _items) {
        if (!item->isEmpty()) h += itemHeight(item, inner) + (n++ ? spacing() : 0);
    }
    // Only the last width asked is kept, until invalidate() drops it.
    _hfwWidth = width;
    _hfwHeight = h + m.top() + m.bottom();
    return _hfwHeight;
}

void AppendColumnLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    _placed.resize(static_cast<std::size_t>(_items.size()));
    int y = inner.top();
    int n = 0;
    for (qsizetype i = 0; i < _items.size(); ++i) {
        QLayoutItem* item = _items[i];
        QRect& placed = _placed[static_cast<std::size_t>(i)];
        if (item->isEmpty()) {
            // Forgetting the place makes the item be placed again when it comes back, even at its
            // old rectangle.
            placed = QRect();
            continue;
        }
        if (n++) y += spacing();
        const QRect r(inner.left(), y, inner.width(), itemHeight(item, inner.width()));
        if (r != placed) {
            item->setGeometry(r);
            placed = r;
        }
        y += r.height();
    }
}

QLayoutItem* AppendColumnLayout::takeAt(int index) {
    // Later places move down with their items; otherwise each would be compared with its
    // neighbour's. _placed is sized in setGeometry(), so it may be shorter than the item list.
    if (index >= 0 && static_cast<std::size_t>(index) < _placed.size()) _placed.erase(_placed.begin() + index);
    return ItemListLayout::takeAt(index);
}

void AppendColumnLayout::invalidate() {
    _hfwWidth = -1;
    ItemListLayout::invalidate();
}

}  // namespace pos
