/*
 * Lays out up to three optional slots by hand, with no layout on the bar itself, and paints the
 * background and lower edge. All the geometry sits in arrange(): with apply false it only measures
 * for the size hints, with apply true it also places the slots. Both uses run the same arithmetic,
 * so the height reported to a parent layout matches what a later resize produces.
 */
#include "design_system/components/app_header_bar.h"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/foundation/accessibility.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

constexpr int kSlotMinHeight = 36;
constexpr int kRowGap = 16;
constexpr int kStackGap = 5;

// Wraps a control so it is aligned inside a slot at least 36 high.
QWidget* makeSlot(QWidget* content, Qt::Alignment alignment, QWidget* parent) {
    // Null stands for an absent slot throughout the class. Otherwise the layout reparents the
    // content to the slot, which belongs to the bar.
    if (!content) return nullptr;
    auto* slot = new QWidget(parent);
    auto* box = new QVBoxLayout(slot);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(content, 0, alignment);
    slot->setMinimumHeight(kSlotMinHeight);
    return slot;
}

int slotHeight(const QWidget* slot, int width) {
    if (!slot) return 0;
    const int h = slot->hasHeightForWidth() ? slot->heightForWidth(width) : slot->sizeHint().height();
    return std::max(h, kSlotMinHeight);
}

}  // namespace

AppHeaderBar::AppHeaderBar(QWidget* leading, QWidget* trailing, QWidget* center, bool compact, QWidget* parent)
    : QWidget(parent), _compact(compact) {
    // The leading control spans its slot, so it can tell what of its content fits (it starts at the left).
    _slots[0] = makeSlot(leading, Qt::AlignVCenter, this);
    _slots[1] = makeSlot(center, Qt::AlignCenter, this);
    _slots[2] = makeSlot(trailing, Qt::AlignRight | Qt::AlignVCenter, this);
    a11y::setRole(this, QAccessible::ToolBar);
    setAccessibleName(QStringLiteral("Page header"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AppHeaderBar::setCompact(bool compact) {
    _compact = compact;
    updateGeometry();
    // New padding need not change the bar's size, so no resize event is certain to follow; the
    // slots are placed again here.
    arrange(width(), true);
}

QMargins AppHeaderBar::padding() const { return _compact ? QMargins(10, 3, 10, 4) : QMargins(14, 7, 14, 8); }

bool AppHeaderBar::isSingleRow() const { return width() - padding().left() - padding().right() >= kSingleRowFrom; }

QSize AppHeaderBar::sizeHint() const {
    const int w = width() > 0 ? width() : kSingleRowFrom + padding().left() + padding().right();
    return {w, heightForWidth(w)};
}

QSize AppHeaderBar::minimumSizeHint() const { return {0, _compact ? 42 : 54}; }

// The cast only reaches arrange() with apply false, where no slot is moved.
int AppHeaderBar::heightForWidth(int width) const { return const_cast<AppHeaderBar*>(this)->arrange(width, false); }

int AppHeaderBar::arrange(int width, bool apply) {
    const QMargins pad = padding();  // the bottom padding includes the 1 px border
    const int inner = std::max(0, width - pad.left() - pad.right());
    int contentHeight = 0;
    if (inner >= kSingleRowFrom) {
        const bool hasCenter = _slots[1] != nullptr;
        const int shares = 4 + (hasCenter ? 3 : 0) + 8;
        const int gaps = kRowGap * (hasCenter ? 2 : 1);
        // Gaps come off before the split. A regular bar 1000 wide with a centre has inner 972 and
        // unit 940, giving 250, 188 and 502: the trailing slot takes the rounding remainder, so
        // the row fills exactly.
        const int unit = inner - gaps;
        const int widths[3] = {unit * 4 / shares, hasCenter ? unit * 3 / shares : 0,
                               unit - unit * 4 / shares - (hasCenter ? unit * 3 / shares : 0)};
        for (int i = 0; i < 3; ++i) contentHeight = std::max(contentHeight, slotHeight(_slots[i], widths[i]));
        if (apply) {
            int x = pad.left();
            for (int i = 0; i < 3; ++i) {
                if (!_slots[i]) continue;
                _slots[i]->setGeometry(x, pad.top(), widths[i], contentHeight);
                x += widths[i] + kRowGap;
            }
        }
    } else {
        int y = pad.top();
        bool first = true;
        for (QWidget* slot : _slots) {
            if (!slot) continue;
            if (!first) y += kStackGap;
            first = false;
            const int h = slotHeight(slot, inner);
            if (apply) slot->setGeometry(pad.left(), y, inner, h);
            y += h;
        }
        contentHeight = y - pad.top();
    }
    // The floor lifts a regular bar with one 36 high row from 51 (36 + 7 + 8) to 54; the same row
    // in a compact bar gives 43, already above 42.
    return std::max(contentHeight + pad.top() + pad.bottom(), _compact ? 42 : 54);
}

void AppHeaderBar::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QPainter p(this);
    p.fillRect(rect(), color(c.surfaceElevated));
    p.fillRect(QRect(0, height() - 1, width(), 1), color(c.stroke));
}

void AppHeaderBar::resizeEvent(QResizeEvent*) { arrange(width(), true); }

}  // namespace pos
