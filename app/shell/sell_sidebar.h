#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "design_system/foundation/one_shot_timer.h"

class QVariantAnimation;

namespace pos {

// The tab at the top of the left edge that opens the hidden navigation.
class SellSidebarRevealHandle : public QWidget {
    Q_OBJECT
public:
    explicit SellSidebarRevealHandle(QWidget* parent);

signals:
    void entered();
    void left();
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

// On the Sell page of a wide window the navigation gives its room to the basket: it hides, and opens over the
// page when the pointer rests at the left edge for 90 ms, when the handle is touched or focused; it closes 220 ms
// after pointer and focus have left it, at once on Escape or a tap elsewhere (that tap still reaches its target).
class SellSidebarAutoHide : public QObject {
    Q_OBJECT
public:
    static constexpr int kEdgeWidth = 9;  // x <= 8
    static constexpr int kRevealDelayMs = 90;
    static constexpr int kCloseDelayMs = 220;
    static constexpr int kOverlayWidth = 224;
    static constexpr int kUnfoldMs = 120;

    struct Hooks {
        // Busy or a payment entry is open: nothing opens and the handle does nothing.
        std::function<bool()> blocked;
        // The auto-hide layout is in use (Sell shown on a window at least 1000 wide).
        std::function<bool()> autoHideActive;
        // Focus the scan field when the Sell page is still shown.
        std::function<void()> refocusScan;
    };

    // `overlaySidebar` is the navigation shown while open; the object takes it over.
    SellSidebarAutoHide(QWidget* host, QWidget* overlaySidebar, Hooks hooks);
    ~SellSidebarAutoHide() override;

    // Shows or hides the edge, the handle and the overlay with the layout mode.
    void setActive(bool active);
    bool isActive() const { return _active; }

    void reveal(bool focusOverlay = false);
    void scheduleReveal();
    void scheduleClose();
    void close(bool refocusScan);
    void cancelReveal() { _revealTimer.cancel(); }
    void cancelClose() { _closeTimer.cancel(); }
    // After the frame, closes what is left open once the layout is no longer in auto-hide mode.
    void scheduleInactiveReset(bool refocusScan);
    // A destination was chosen: timers off, focus out of the overlay, every flag clear.
    void resetForNavigation();
    // Pointer events of the edge zone, the handle and the overlay (public so tests can drive them exactly).
    void edgeEntered();
    void edgeLeft();
    void handleEntered();
    void handleLeft();
    void overlayEntered();
    void overlayLeft();

    bool isRevealed() const { return _revealed; }
    bool isHovered() const { return _hovered; }
    bool isEdgeHovered() const { return _edgeHovered; }
    bool isFocused() const { return _focused; }
    bool hasPendingState() const;
    // The scan-focus keeper leaves the focus alone while the overlay is open in auto-hide mode.
    bool blocksScanRefocus() const { return _revealed && _active; }

    OneShotTimer& revealTimer() { return _revealTimer; }
    OneShotTimer& closeTimer() { return _closeTimer; }
    QWidget* edgeZone() const { return _edge; }
    SellSidebarRevealHandle* revealHandle() const { return _handle; }
    QWidget* overlay() const { return _overlay; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool blocked() const { return _hooks.blocked && _hooks.blocked(); }
    void place();
    void render();
    void focusChanged(QWidget* old, QWidget* now);

    QPointer<QWidget> _host;
    Hooks _hooks;
    QWidget* _edge;
    SellSidebarRevealHandle* _handle;
    QWidget* _overlay;
    QVariantAnimation* _unfold = nullptr;
    OneShotTimer _revealTimer;
    OneShotTimer _closeTimer;
    bool _active = false;
    bool _revealed = false;
    bool _hovered = false;
    bool _edgeHovered = false;
    bool _focused = false;
    bool _resetScheduled = false;
};

}  // namespace pos
