/*
 * One event filter on the application object sees the events of the program's widgets. At Polish
 * it takes wheel focus away from combo and spin boxes; at Wheel it finds the unfocused control
 * under the pointer, then the nearest scroll area around it, and sends that area's viewport a copy
 * of the wheel. Both walks up the parents stop at the window, so a popup does not scroll the form
 * behind it.
 */
#include "design_system/foundation/scroll_wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QWheelEvent>

namespace pos {

namespace {

// The combo box or spin box that a widget is, or is part of (a spin box's own line edit).
QWidget* valueControl(QObject* object) {
    for (QObject* at = object; at && at->isWidgetType(); at = at->parent()) {
        if (qobject_cast<QComboBox*>(at) || qobject_cast<QAbstractSpinBox*>(at)) return static_cast<QWidget*>(at);
        if (static_cast<QWidget*>(at)->isWindow()) break;
    }
    return nullptr;
}

QAbstractScrollArea* scrollingAncestor(QWidget* widget) {
    for (QWidget* at = widget->parentWidget(); at; at = at->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(at)) return area;
        if (at->isWindow()) break;
    }
    return nullptr;
}

class ScrollWheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            // Inner parts are left alone, and so is a control whose policy is not WheelFocus.
            // StrongFocus still accepts Tab and click.
            if (auto* control = qobject_cast<QWidget*>(watched);
                control && control == valueControl(watched) && control->focusPolicy() == Qt::WheelFocus) {
                control->setFocusPolicy(Qt::StrongFocus);
            }
            return false;
        }
        if (event->type() != QEvent::Wheel) return false;
        QWidget* control = valueControl(watched);
        // A control in use keeps its wheel, also when the focus sits in a child such as its line
        // edit.
        if (!control || control->hasFocus() || control->isAncestorOf(QApplication::focusWidget())) return false;
        QAbstractScrollArea* area = scrollingAncestor(control);
        if (!area) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = area->viewport();
        // An event's position is local to its receiver, so it is worked out again for the
        // viewport.
        const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent scroll(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                           wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        QApplication::sendEvent(viewport, &scroll);
        // Accepted, so a wheel from the window system does not go on to the area a second time.
        wheel->accept();
        return true;
    }
};

}  // namespace

void installScrollWheelGuard() {
    static QObject* guard = nullptr;
    // Without an application object nothing is stored, so a later call can still install the
    // guard.
    if (guard || !qApp) return;
    guard = new ScrollWheelGuard(qApp);
    qApp->installEventFilter(guard);
}

}  // namespace pos
