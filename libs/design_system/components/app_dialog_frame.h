#pragma once

#include <optional>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/surface_box.h"

namespace pos {

class AdaptiveRowLayout;
class AppDialogActionBar;
class DialogSizeKeeper;
class ElidedLabel;
class IconTile;

// The body of a dialog that a screen places in its own AppDialog: an icon tile, the title and an optional
// subtitle, optional header actions (beside the heading from 460 wide, under it when narrower), a divider and
// the child. It keeps itself within the dialog bounds of the window it opens over.
class AppDialogFrame : public SurfaceBox {
    Q_OBJECT
public:
    static constexpr int kActionsBesideFrom = 460;

    AppDialogFrame(const QString& title, AppIcon icon, QWidget* child, int maxWidth, QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    // Header actions; the frame takes ownership.
    void setActions(const QList<QWidget*>& actions);
    void setMaxWidth(int maxWidth);
    void setMaxHeight(std::optional<int> maxHeight);
    // The surface colour; default surfaceElevated.
    void setBackgroundToken(QRgb AppSemanticColors::*token);

    DialogSizeKeeper* sizeKeeper() const { return _size; }
    QWidget* header() const { return _header; }
    AppDialogActionBar* headerActions() const { return _actions; }
    bool areActionsBeside() const;
    ElidedLabel* titleLabel() const { return _title; }
    ElidedLabel* subtitleLabel() const { return _subtitle; }
    QWidget* child() const { return _child; }

private:
    QWidget* _header;
    AdaptiveRowLayout* _headerRow;
    ElidedLabel* _title;
    ElidedLabel* _subtitle;
    QWidget* _subtitleGap;
    AppDialogActionBar* _actions = nullptr;
    QWidget* _child;
    DialogSizeKeeper* _size;
    int _maxWidth;
    std::optional<int> _maxHeight;
    QRgb AppSemanticColors::*_background;
};

// The 40 x 40 icon tile in front of a dialog's title.
IconTile* createDialogIconTile(AppIcon icon, QWidget* parent);

}  // namespace pos
