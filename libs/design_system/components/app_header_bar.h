#pragma once

#include <QWidget>

namespace pos {

// The bar across the top of a workspace page: title area, optional centre control and status tools. From 760
// (inside its padding) the slots share one row 4 : 3 : 8; narrower, they stack across the full width.
class AppHeaderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSingleRowFrom = 760;

    AppHeaderBar(QWidget* leading, QWidget* trailing, QWidget* center = nullptr, bool compact = false,
                 QWidget* parent = nullptr);

    void setCompact(bool compact);
    bool isSingleRow() const;
    QWidget* leadingSlot() const { return _slots[0]; }
    QWidget* centerSlot() const { return _slots[1]; }
    QWidget* trailingSlot() const { return _slots[2]; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QMargins padding() const;
    int arrange(int width, bool apply);

    QWidget* _slots[3] = {nullptr, nullptr, nullptr};
    bool _compact = false;
};

}  // namespace pos
