#pragma once

#include <QAccessible>

class QWidget;

// Widgets that paint themselves still speak to assistive technology: a role, selected and disabled states, and a
// press action that runs the widget's Q_INVOKABLE activate().
namespace pos::a11y {

void setRole(QWidget* widget, QAccessible::Role role);
void setSelected(QWidget* widget, bool selected);
// Shown as disabled to assistive technology while the widget stays focusable (so its reason can still be read).
void setLogicallyDisabled(QWidget* widget, bool disabled);
// Announced by name only; the children are hidden from the tree.
void setHidesChildren(QWidget* widget, bool hide);

}  // namespace pos::a11y
