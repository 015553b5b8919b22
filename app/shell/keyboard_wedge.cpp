/*
 * Picks scanner input out of the application's key presses by their timing. An application-wide
 * event filter puts key presses through focus, window and hook checks; those that pass go to the
 * buffer in keyDown(), and Enter turns the buffer into a code for onScan. The filter swallows only
 * an Enter that completes a code away from the scan field; other keys go on to their widget.
 */
#include "shell/keyboard_wedge.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "core_domain/text.h"

namespace pos {

// --- KeyboardWedge
// -----------------------------------------------------------------------------------------------------

std::optional<std::string> KeyboardWedge::keyDown(bool enter, std::string_view character, std::int64_t nowMicros) {
    // The test is strict and runs before the key is used: after a character at 50,000, an Enter at
    // 130,000 still completes the code, while one at 130,001 finds the buffer empty. Blank keys
    // stay out of the buffer but still restart the gap.
    if (_lastKeyAt && nowMicros - *_lastKeyAt > kMaxKeyGapMicros) _buffer.clear();
    _lastKeyAt = nowMicros;
    if (!enter) {
        if (!text::isBlank(character)) _buffer += character;
        return std::nullopt;
    }
    if (_buffer.empty()) return std::nullopt;
    std::string code = std::move(_buffer);
    _buffer.clear();
    return code;
}

void KeyboardWedge::clear() {
    _buffer.clear();
    _lastKeyAt.reset();
}

// --- ShellKeyboardWedge ----------------------------------------------------------------------------------------------

ShellKeyboardWedge::ShellKeyboardWedge(QWidget* shell, Hooks hooks)
    : QObject(shell), _shell(shell), _hooks(std::move(hooks)) {
    if (!_hooks.nowMicros) _hooks.nowMicros = &ShellKeyboardWedge::steadyMicros;
    qApp->installEventFilter(this);
}

ShellKeyboardWedge::~ShellKeyboardWedge() {
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

std::int64_t ShellKeyboardWedge::steadyMicros() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed() / 1000;
}

bool ShellKeyboardWedge::operatorTextInputHasFocus(QWidget* focus, QWidget* scanField, QWidget* searchField) {
    if (!focus || focus == scanField) return false;
    // Climbs from the focus to its window, so a child inside a composite input or the search field
    // counts too; nothing beyond that window is looked at.
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        if (w == searchField) return true;
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w)) {
            return true;
        }
        if (w->isWindow()) break;
    }
    return false;
}

namespace {

constexpr const char* kLetsScansThrough = "posLetsScansThrough";

}  // namespace

void ShellKeyboardWedge::letScansThrough(QWidget* dialog) { dialog->setProperty(kLetsScansThrough, true); }

bool ShellKeyboardWedge::letsScansThrough(const QWidget* dialog) {
    return dialog && dialog->property(kLetsScansThrough).toBool();
}

bool ShellKeyboardWedge::shellIsCurrent(QWidget* receiver) const {
    // An open popup blocks scans. A modal dialog does too, unless it is marked, receives the key
    // itself and has its parent in the shell's window.
    if (!_shell || !receiver || QApplication::activePopupWidget()) return false;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return receiver->window() == _shell->window();
    QWidget* owner = modal->parentWidget();
    return letsScansThrough(modal) && receiver->window() == modal && owner && owner->window() == _shell->window();
}

bool ShellKeyboardWedge::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    // A key the focused control ignores travels up to its parents; look at it once, at its first receiver.
    QWidget* focus = receiver->window()->focusWidget();
    // With no focus widget, only the window itself counts as the first receiver.
    if (focus ? receiver != focus : !receiver->isWindow()) return false;
    return handleKey(receiver, static_cast<QKeyEvent*>(event));
}

bool ShellKeyboardWedge::handleKey(QWidget* receiver, QKeyEvent* event) {
    if (!shellIsCurrent(receiver) || !_hooks.sellActive || !_hooks.sellActive()) return false;
    if (event->isAutoRepeat()) return false;
    // Keys refused by these checks neither add to the buffer nor restart its gap. Shift is not in
    // the mask, so shifted characters pass.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    QWidget* scanField = _hooks.scanField ? _hooks.scanField() : nullptr;
    QWidget* searchField = _hooks.searchField ? _hooks.searchField() : nullptr;
    if (operatorTextInputHasFocus(receiver, scanField, searchField)) return false;

    const bool enter = event->key() == Qt::Key_Return;
    // Fed even while the scan field has focus, so Enter empties the buffer there too.
    const std::optional<std::string> code =
        _wedge.keyDown(enter, enter ? std::string_view() : event->text().toStdString(), _hooks.nowMicros());
    if (!code) return false;
    // The focused scan field holds the same characters and submits them with this Enter.
    if (scanField && receiver == scanField) return false;
    if (_hooks.onScan) _hooks.onScan(*code);
    return true;
}

}  // namespace pos
