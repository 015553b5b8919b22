/*
 * Runs a stored callback when a dialog receives a plain Enter press, by filtering the dialog's own
 * events.
 */
#include "design_system/foundation/plain_enter_submits.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace pos {

PlainEnterSubmits::PlainEnterSubmits(QDialog* dialog, std::function<void()> submit, QAbstractButton* exempt)
    : QObject(dialog), _dialog(dialog), _submit(std::move(submit)), _exempt(exempt) {
    dialog->installEventFilter(this);
}

bool PlainEnterSubmits::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _dialog || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, so that bit is masked out first; Ctrl+Enter or
    // Shift+Enter still goes on to the dialog.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (_exempt && _dialog->focusWidget() == _exempt) return false;
    _submit();
    // True ends the event here, so QDialog does not also click its default button.
    return true;
}

}  // namespace pos
