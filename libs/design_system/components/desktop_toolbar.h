#pragma once

#include <QList>

#include "design_system/foundation/surface_box.h"

namespace pos {

class AdaptiveRowLayout;
class EndFlowLayout;

// The full-width toolbar box above a ledger. A non-blank semantic label names it as a group.
class DesktopToolbarSurface : public SurfaceBox {
    Q_OBJECT
public:
    explicit DesktopToolbarSurface(QWidget* child, const QString& semanticLabel = {},
                                   const QMargins& insets = {8, 8, 8, 8}, QWidget* parent = nullptr);
};

// A search field (or any leading control) and its action buttons. From `wideBreakpoint` wide they share one
// row, the actions after an 8 gap; narrower, the actions wrap right-aligned under the leading control.
class DesktopToolbarLayout : public QWidget {
    Q_OBJECT
public:
    DesktopToolbarLayout(QWidget* leading, const QList<QWidget*>& actions, int wideBreakpoint,
                         QWidget* parent = nullptr);

    bool isSingleRow() const;
    QWidget* actionsHost() const { return _actions; }

private:
    AdaptiveRowLayout* _row;
    QWidget* _actions;
};

}  // namespace pos
