#pragma once

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <optional>

namespace pos {

// How big a dialog may be in a window of `window` size: never wider than the window less 32 (less the safe-area
// insets), never narrower than 280 unless its own maximum is smaller, and never taller than the window less 32,
// the insets and the on-screen keyboard, but always at least 280 may be used.
struct DialogBounds {
    int narrowest = 0;
    int widest = 0;
    int tallest = 0;
};
DialogBounds dialogBounds(QSize window, int maxWidth, std::optional<int> maxHeight = std::nullopt,
                          QMargins safeArea = {}, QMargins keyboard = {});

// The size of the window a dialog body sits over: the parent window of the dialog it is in, or the shown window
// given itself, else its screen.
QSize hostWindowSize(const QWidget* widget);

// Keeps `panel` within dialogBounds of its host window: on show and whenever the host window is resized.
class DialogSizeKeeper : public QObject {
    Q_OBJECT
public:
    DialogSizeKeeper(QWidget* panel, int maxWidth, std::optional<int> maxHeight);
    void setLimits(int maxWidth, std::optional<int> maxHeight);
    DialogBounds bounds() const;
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchHost();

    QWidget* _panel;
    QPointer<QWidget> _host;
    int _maxWidth;
    std::optional<int> _maxHeight;
};

// The window every dialog of the program opens in: no system frame, the body's own rounded surface and shadow,
// the theme of its parent, and one keyboard rule: Escape and Ctrl+Enter do only what an AppDialogKeyboardScope
// binds, and Enter presses the focused button only (never a default button), so the keypad's Enter cannot submit.
class AppDialog : public QDialog {
    Q_OBJECT
public:
    explicit AppDialog(QWidget* parent);

    // The one body; the dialog takes ownership.
    void setBody(QWidget* body);
    QWidget* body() const { return _body; }
    // False refuses closing from outside (the window's close request) while, say, an operation runs.
    void setClosable(bool closable) { _closable = closable; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void centreOverParent();

    QWidget* _body = nullptr;
    bool _translucent;
    bool _closable = true;
};

}  // namespace pos
