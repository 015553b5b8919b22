/*
 * Detaches a widget from focus, layout and parent at once and leaves its deletion to the event
 * loop.
 */
#include "design_system/foundation/retire_widget.h"

#include <QApplication>
#include <QLayout>
#include <QWidget>

namespace pos {

void retireWidget(QWidget* widget) {
    if (!widget) return;
    QWidget* focus = QApplication::focusWidget();
    // Comes before hide(): hiding a widget that has the focus makes Qt pass the focus on to
    // another one.
    if (focus && (focus == widget || widget->isAncestorOf(focus))) focus->clearFocus();
    if (QWidget* parent = widget->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(widget);
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

}  // namespace pos
