#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QKeyEvent;
class QWidget;

namespace pos {

// A scanner that types like a keyboard: a run of printable characters, each within 80 ms of the previous key,
// ended by Enter within 80 ms of the last character. Slower typing keeps at most its last character.
class KeyboardWedge {
public:
    static constexpr std::int64_t kMaxKeyGapMicros = 80'000;

    // One key-down the shell let through. Returns the scanned code when this key is the Enter that ends a scan.
    std::optional<std::string> keyDown(bool enter, std::string_view character, std::int64_t nowMicros);
    void clear();
    const std::string& buffer() const { return _buffer; }

private:
    std::string _buffer;
    std::optional<std::int64_t> _lastKeyAt;
};

// Watches every key that reaches the shell's window and feeds the wedge while a scan can go to the basket. It
// never takes a character from the focused control; it takes only the Enter that ends a scan it hands on, so a
// scan cannot also press whatever button or entry happens to have focus. While the scan field has focus the
// field submits the code itself and the wedge hands nothing on: one physical scan, one basket add.
class ShellKeyboardWedge : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // A scan may go to the basket now: Sell is shown to a signed-in operator, or the stock alert is up.
        std::function<bool()> sellActive;
        std::function<QWidget*()> scanField;
        std::function<QWidget*()> searchField;
        std::function<void(const std::string& code)> onScan;
        // Monotonic microseconds.
        std::function<std::int64_t()> nowMicros;
    };

    ShellKeyboardWedge(QWidget* shell, Hooks hooks);
    ~ShellKeyboardWedge() override;

    // Marks a dialog over the shell that scans go through (the sign-in stock alert): while it is the modal window,
    // the wedge collects the keys it receives and hands a finished scan on, its Enter included.
    static void letScansThrough(QWidget* dialog);
    static bool letsScansThrough(const QWidget* dialog);
    // True when the focus is in a text input other than the scan field (the cashier is typing something else).
    static bool operatorTextInputHasFocus(QWidget* focus, QWidget* scanField, QWidget* searchField);
    // The monotonic clock the wedge uses unless told otherwise.
    static std::int64_t steadyMicros();

    const KeyboardWedge& wedge() const { return _wedge; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool shellIsCurrent(QWidget* receiver) const;
    bool handleKey(QWidget* receiver, QKeyEvent* event);

    QPointer<QWidget> _shell;
    Hooks _hooks;
    KeyboardWedge _wedge;
};

}  // namespace pos
