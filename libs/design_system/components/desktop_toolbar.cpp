/*
 * Provides the bordered box for a toolbar and, separately, a layout that places a leading control
 * and its actions. AdaptiveRowLayout gets the breakpoint and decides between beside and below.
 * EndFlowLayout arranges the action buttons inside a host widget of their own.
 */
#include "design_system/components/desktop_toolbar.h"

#include <QVBoxLayout>

#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

DesktopToolbarSurface::DesktopToolbarSurface(QWidget* child, const QString& semanticLabel, const QMargins& insets,
                                             QWidget* parent)
    : SurfaceBox(
          [](const QWidget* self) {
              const AppSemanticColors& c = appColors(self);
              return BoxStyle{color(c.surfaceElevated), color(c.stroke), 7, {}, 0, 0};
          },
          parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(insets);
    if (child) box->addWidget(child);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A blank label leaves role and name unset, so no nameless group is announced.
    if (!semanticLabel.trimmed().isEmpty()) {
        a11y::setRole(this, QAccessible::Grouping);
        setAccessibleName(semanticLabel.trimmed());
    }
}

DesktopToolbarLayout::DesktopToolbarLayout(QWidget* leading, const QList<QWidget*>& actions, int wideBreakpoint,
                                           QWidget* parent)
    : QWidget(parent) {
    _row = new AdaptiveRowLayout(wideBreakpoint, 8, 4, this);
    _row->setMain(leading);
    _actions = new QWidget(this);
    _actions->setObjectName(QStringLiteral("toolbarActions"));
    auto* flow = new EndFlowLayout(4, _actions);
    for (QWidget* action : actions) flow->addWidget(action);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The buttons can wrap, so the height they need depends on the width they get.
    policy.setHeightForWidth(true);
    _actions->setSizePolicy(policy);
    // Without actions the host stays out of the row, and it is hidden because no layout would
    // place it.
    if (!actions.isEmpty())
        _row->setTrailing(_actions);
    else
        _actions->hide();
}

// Answers for the current width, so ask after the widget has been laid out.
bool DesktopToolbarLayout::isSingleRow() const { return _row->isWideAt(width()); }

}  // namespace pos
