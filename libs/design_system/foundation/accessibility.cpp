/*
 * Keeps accessibility data as dynamic properties on the widget and answers queries from them.
 * setRole() installs a factory that supplies an interface for widgets carrying the role property
 * and leaves others to Qt. The interface reads the properties at query time, so later changes need
 * no new object. Qt caches the interface of an object, so the role should be set before one is
 * first requested.
 */
#include "design_system/foundation/accessibility.h"

#include <QAccessibleWidget>
#include <QMetaObject>
#include <QWidget>
#include <mutex>

namespace pos::a11y {
namespace {

constexpr const char* kRole = "posA11yRole";
constexpr const char* kSelected = "posA11ySelected";
constexpr const char* kDisabled = "posA11yDisabled";
constexpr const char* kHidesChildren = "posA11yHidesChildren";

class TokenWidgetAccessible : public QAccessibleWidget {
public:
    TokenWidgetAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {
        // Only widgets that have the signal: asking for a missing one fills the console with warnings.
        if (canPress() && w->metaObject()->indexOfSignal("clicked()") >= 0) {
            addControllingSignal(QStringLiteral("clicked()"));
        }
    }

    // Read each time: a row becomes a button once it gets an action.
    QAccessible::Role role() const override {
        return static_cast<QAccessible::Role>(widget()->property(kRole).toInt());
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (widget()->property(kSelected).toBool()) {
            // A selected item must also count as selectable; an unselected one adds neither flag
            // to the base state.
            s.selectable = true;
            s.selected = true;
        }
        if (widget()->property(kDisabled).toBool()) s.disabled = true;
        return s;
    }

    // This and child() test the same property, so a count of 0 goes with no reachable child.
    int childCount() const override {
        return widget()->property(kHidesChildren).toBool() ? 0 : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        return widget()->property(kHidesChildren).toBool() ? nullptr : QAccessibleWidget::child(index);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // Qt expects actions in order of preference, so the press goes first.
        if (canPress()) names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override {
        if (action == pressAction() && canPress()) {
            // The call goes by name through the meta-object, so activate() must be invokable or a
            // slot. Returning at once keeps the base class from handling the press too.
            QMetaObject::invokeMethod(widget(), "activate");
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    bool canPress() const {
        // Checked again on each use: a press needs the button role, no logical disabling and an
        // activate() without arguments.
        return role() == QAccessible::Button && !widget()->property(kDisabled).toBool() &&
               widget()->metaObject()->indexOfMethod("activate()") >= 0;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w) return nullptr;
    const QVariant role = w->property(kRole);
    // An invalid property means setRole() was not called; null lets Qt go on to its other
    // factories.
    if (!role.isValid()) return nullptr;
    return new TokenWidgetAccessible(w, static_cast<QAccessible::Role>(role.toInt()));
}

void ensureFactory() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&factory); });
}

void notifyStateChange(QWidget* widget, QAccessible::State changed) {
    // Skips building an event when no assistive technology is listening.
    if (!QAccessible::isActive()) return;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

void setRole(QWidget* widget, QAccessible::Role role) {
    ensureFactory();
    widget->setProperty(kRole, static_cast<int>(role));
}

void setSelected(QWidget* widget, bool selected) {
    // An unset property reads as false, so clearing a fresh widget sends no event.
    if (widget->property(kSelected).toBool() == selected) return;
    widget->setProperty(kSelected, selected);
    QAccessible::State changed;
    // The event marks which flag changed, not its new value; listeners get that from state().
    changed.selected = true;
    notifyStateChange(widget, changed);
}

void setLogicallyDisabled(QWidget* widget, bool disabled) {
    if (widget->property(kDisabled).toBool() == disabled) return;
    widget->setProperty(kDisabled, disabled);
    QAccessible::State changed;
    changed.disabled = true;
    notifyStateChange(widget, changed);
}

void setHidesChildren(QWidget* widget, bool hide) { widget->setProperty(kHidesChildren, hide); }

}  // namespace pos::a11y
