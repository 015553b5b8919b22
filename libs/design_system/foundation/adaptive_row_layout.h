#pragma once

#include <QLayout>
#include <functional>

namespace pos {

// A main block and an optional trailing block. From `breakpoint` (measured inside the margins) the main block
// takes the row and the trailing block follows at its preferred width after `rowGap`; narrower, the trailing
// block stands under the main block after `stackGap`, aligned to the right.
class AdaptiveRowLayout : public QLayout {
public:
    AdaptiveRowLayout(int breakpoint, int rowGap, int stackGap, QWidget* parent = nullptr);
    ~AdaptiveRowLayout() override;

    void setMain(QWidget* widget);
    void setTrailing(QWidget* widget);
    QWidget* trailing() const;
    void setBreakpoint(int breakpoint);
    int breakpoint() const { return _breakpoint; }
    // Whether a layout of `width` (margins included) keeps one row.
    bool isWideAt(int width) const;
    // Called from setGeometry when the arrangement flips, before the blocks are placed.
    void setModeListener(std::function<void(bool wide)> listener);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    struct Placement {
        QRect main, trailing;
        int height = 0;
    };
    Placement place(int innerWidth) const;
    static int itemHeight(QLayoutItem* item, int width);

    QLayoutItem* _main = nullptr;
    QLayoutItem* _trailing = nullptr;
    int _breakpoint;
    int _rowGap;
    int _stackGap;
    int _lastWide = -1;
    std::function<void(bool)> _listener;
};

// A layout over a plain list of items.
class ItemListLayout : public QLayout {
public:
    using QLayout::QLayout;
    ~ItemListLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(_items.size()); }

protected:
    QList<QLayoutItem*> _items;
};

// Items in rows from the right edge (or from the left, once start-aligned), wrapping when a row is full; `spacing`
// apart in both directions, each row's items centred across it.
class EndFlowLayout : public ItemListLayout {
public:
    explicit EndFlowLayout(int spacing, QWidget* parent = nullptr);

    void setStartAligned(bool startAligned) { _startAligned = startAligned; }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    bool _startAligned = false;
};

// Buttons in one end-aligned row `spacing` apart; when the row does not fit they stand one above the other,
// aligned to the end.
class ActionRowLayout : public ItemListLayout {
public:
    explicit ActionRowLayout(int spacing, QWidget* parent = nullptr);

    bool isStackedAt(int width) const;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> visibleItems() const;
    int rowWidth() const;
};

}  // namespace pos
