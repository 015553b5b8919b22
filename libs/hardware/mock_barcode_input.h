#pragma once

#include <QObject>
#include <string>

namespace pos {

// The controller's stream of scanned codes. Keyboard-wedge scanners arrive as key presses through the shell, so
// nothing publishes here yet; listeners connect to scanned() and the controller closes it when it goes.
class MockBarcodeInput final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Disconnects every listener; later deliveries reach no one. Safe to call twice.
    void dispose();
    bool isDisposed() const { return _disposed; }

signals:
    // Listeners connect queued, so a code never arrives inside the caller's stack.
    void scanned(const std::string& code);

private:
    bool _disposed = false;
};

}  // namespace pos
