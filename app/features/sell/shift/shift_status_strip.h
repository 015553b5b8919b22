#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QPushButton;

namespace pos {

class DemoPosController;
class ElidedLabel;
class IconTile;
class StatusBadge;

// What the shift strip shows, read from the controller on every rebuild.
struct ShiftStripState {
    bool shiftOpen = false;
    // The signed-in operator; else the open shift's operator; else "Cashier".
    QString operatorName;
    QString openedAt;
    bool canManageShifts = false;
    // Shift management, nothing running and no payment entry open.
    bool canAct = false;
    bool basketHasLines = false;

    static ShiftStripState of(DemoPosController& controller);
    QString title() const;
    QString line() const;
};

// The one-line shift status under the sell page's cue line, with the shift buttons. It keeps no state and
// reports its buttons to the page.
class ShiftStatusStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOneRowFrom = 760;

    explicit ShiftStatusStrip(QWidget* parent = nullptr);

    void setState(const ShiftStripState& state);
    std::function<void()> onOpenShift, onCloseShift, onCashUpdate;

    QString title() const;
    QString line() const;
    bool showsManagerApproval() const;
    QPushButton* openButton() const { return _open; }
    QPushButton* closeButton() const { return _close; }
    QPushButton* cashButton() const { return _cash; }

private:
    IconTile* _icon;
    ElidedLabel* _title;
    ElidedLabel* _line;
    StatusBadge* _approval;
    QPushButton* _cash;
    QPushButton* _close;
    QPushButton* _open;
    bool _shiftOpen = false;
};

}  // namespace pos
