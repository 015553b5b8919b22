#pragma once

#include <QRect>
#include <vector>

#include "design_system/foundation/adaptive_row_layout.h"

namespace pos {

// Items one under the other at the full width, `spacing` apart, each as tall as it asks at that width. Only the
// items whose place changed are placed again: an item appended to a long column leaves those above it untouched,
// where a box layout sets every item's geometry again and the redraw then goes through all of them.
class AppendColumnLayout : public ItemListLayout {
public:
    explicit AppendColumnLayout(int spacing, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QLayoutItem* takeAt(int index) override;
    void invalidate() override;

private:
    int itemHeight(QLayoutItem* item, int width) const;

    // Where each item was last put (a null rect while hidden), in item order.
    std::vector<QRect> _placed;
    mutable int _hfwWidth = -1;
    mutable int _hfwHeight = 0;
};

}  // namespace pos
