/*
 * Provides the two pieces dialogs share: a button bar that delegates its arrangement to
 * ActionRowLayout, and a scope object that binds the cancel and submit keys to a widget. The scope
 * is a child of the widget it serves, so it needs no separate owner.
 */
#include "design_system/components/app_dialog_parts.h"

#include <QEvent>
#include <QShortcut>

#include "design_system/foundation/adaptive_row_layout.h"

namespace pos {

AppDialogActionBar::AppDialogActionBar(const QList<QWidget*>& children, QWidget* parent) : QWidget(parent) {
    _row = new ActionRowLayout(8, this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Stacked buttons need more height than a row, so the bar declares that its height depends on
    // its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (QWidget* child : children) addAction(child);
}

void AppDialogActionBar::addAction(QWidget* button) { _row->addWidget(button); }

bool AppDialogActionBar::isStacked() const { return _row->isStackedAt(width()); }

AppDialogKeyboardScope::AppDialogKeyboardScope(QWidget* scope, std::function<void()> onCancel,
                                               std::function<void()> onSubmit, bool autofocus)
    : QObject(scope), _scope(scope), _autofocus(autofocus) {
    if (onCancel) {
        _cancel = new QShortcut(QKeySequence(Qt::Key_Escape), scope);
        _cancel->setContext(Qt::WidgetWithChildrenShortcut);
        connect(_cancel, &QShortcut::activated, this, std::move(onCancel));
    }
    if (onSubmit) {
        // Qt::Key_Return is the main Enter key; the keypad's Enter is Qt::Key_Enter and stays unbound.
        _submit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), scope);
        _submit->setContext(Qt::WidgetWithChildrenShortcut);
        // Holding Ctrl+Enter submits once instead of repeatedly.
        _submit->setAutoRepeat(false);
        connect(_submit, &QShortcut::activated, this, std::move(onSubmit));
    }
    scope->installEventFilter(this);
}

bool AppDialogKeyboardScope::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _scope && event->type() == QEvent::Show && _autofocus) {
        // Asks the window for its focus widget, which is known even before the window becomes
        // active, so a focus chosen during construction is kept.
        QWidget* focus = _scope->window()->focusWidget();
        if (!focus || !_scope->isAncestorOf(focus)) _scope->setFocus(Qt::OtherFocusReason);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pos
