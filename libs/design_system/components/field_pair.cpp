/*
 * Lays two fields out in one row or in two, with equal columns when they share a row. The widget
 * only holds the layout; PairLayout makes the choice from the width it is given. Measuring and
 * placing run through the same arrange(), so the height promised for a width is the height then
 * used. The fields can come with the constructor or later through setFields.
 */
#include "design_system/components/field_pair.h"

#include <algorithm>

#include "design_system/foundation/adaptive_row_layout.h"

namespace pos {

namespace {

// Each item keeps its height and stands at the top of its column.
class PairLayout : public ItemListLayout {
public:
    PairLayout(int wideFrom, int spacing, QWidget* parent) : ItemListLayout(parent), _wideFrom(wideFrom) {
        setSpacing(spacing);
        setContentsMargins(0, 0, 0, 0);
    }

    bool isWide() const { return _wide; }

    QSize sizeHint() const override {
        int w = 0;
        for (const QLayoutItem* item : _items) w = std::max(w, item->sizeHint().width());
        w = std::max(2 * w + spacing(), _wideFrom);
        return {w, heightForWidth(w)};
    }

    // One column's width is enough, since a narrow pair stacks; asking for both widths would keep
    // it from getting that narrow.
    QSize minimumSize() const override {
        int w = 0;
        for (const QLayoutItem* item : _items) w = std::max(w, item->minimumSize().width());
        return {w, 0};
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }

    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    static int itemHeight(const QLayoutItem* item, int width) {
        const int h = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        return std::max(h, item->minimumSize().height());
    }

    // With 12 of spacing and a threshold of 480, a width of 501 gives columns of 245 and 244, the
    // second at x 257. At 400, items 60 and 40 high stand at y 0 and 72, and the result is 112.
    int arrange(const QRect& rect, bool apply) const {
        const bool wide = rect.width() >= _wideFrom;
        // Only a real placement sets the flag: a height asked for some trial width must not change
        // what isWide() reports.
        if (apply) _wide = wide;
        const int columns = wide ? 2 : 1;
        const int columnWidth = std::max(0, (rect.width() - (columns - 1) * spacing()) / columns);
        int x = rect.x(), y = rect.y(), rowHeight = 0, bottom = rect.y();
        int column = 0;
        for (QLayoutItem* item : _items) {
            if (item->isEmpty()) continue;
            if (column == columns) {
                y += rowHeight + spacing();
                x = rect.x();
                rowHeight = 0;
                column = 0;
            }
            // The first column takes the pixel an odd width leaves over, as a box layout gives it.
            const int w = column == 0 ? rect.width() - (columns - 1) * (columnWidth + spacing()) : columnWidth;
            const int h = itemHeight(item, w);
            if (apply) item->setGeometry(QRect(x, y, w, h));
            rowHeight = std::max(rowHeight, h);
            bottom = y + rowHeight;
            x += w + spacing();
            ++column;
        }
        return bottom - rect.y();
    }

    int _wideFrom;
    mutable bool _wide = false;
};

}  // namespace

FieldPair::FieldPair(QWidget* first, QWidget* second, int wideFrom, int spacing, QWidget* parent)
    : FieldPair(wideFrom, spacing, parent) {
    setFields(first, second);
}

FieldPair::FieldPair(int wideFrom, int spacing, QWidget* parent) : QWidget(parent) {
    new PairLayout(wideFrom, spacing, this);
}

void FieldPair::setFields(QWidget* first, QWidget* second) {
    layout()->addWidget(first);
    layout()->addWidget(second);
}

bool FieldPair::isWide() const { return static_cast<const PairLayout*>(layout())->isWide(); }

}  // namespace pos
