#pragma once

#include "design_system/foundation/surface_box.h"

namespace pos {

class AdaptiveRowLayout;
class Divider;
class ElidedLabel;

// A raised card that groups a block of content, with an optional heading row (title, subtitle, trailing control)
// over a divider. From 560 wide the trailing control stands beside the title; narrower, under it.
class SectionCard : public SurfaceBox {
    Q_OBJECT
public:
    static constexpr int kTrailingBesideFrom = 560;

    explicit SectionCard(QWidget* child = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    // The card takes ownership of the trailing control and of the child.
    void setTrailing(QWidget* trailing);
    void setChild(QWidget* child);
    void setInsets(const QMargins& insets);
    void setCompact(bool compact);
    bool hasHeading() const;

    QWidget* headingRow() const { return _heading; }
    Divider* divider() const { return _divider; }
    QWidget* body() const { return _body; }
    ElidedLabel* titleLabel() const { return _title; }
    ElidedLabel* subtitleLabel() const { return _subtitle; }

private:
    void relayout();

    QWidget* _heading;
    AdaptiveRowLayout* _headingRow;
    QWidget* _titleBlock;
    ElidedLabel* _title;
    ElidedLabel* _subtitle;
    Divider* _divider;
    QWidget* _body;
    QWidget* _child = nullptr;
    QMargins _insets{12, 12, 12, 12};
    bool _compact = false;
    bool _hasTitle = false;
    bool _hasSubtitle = false;
};

}  // namespace pos
