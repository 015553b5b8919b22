#pragma once

#include <QWidget>

#include "design_system/foundation/status_palette.h"
#include "providers/sell/cashier_sell_flow_cue.h"

namespace pos {

class ElidedLabel;
class IconTile;
class StatusBadge;

// Danger when the cue needs the cashier, success for added items, completed checkouts and printed receipts, info
// for a started checkout, neutral otherwise.
StatusTone toneForCue(const CashierSellFlowCue& cue);

// The thin band at the top of the sell page: the latest sell-flow cue in its tone, and the shift strip under it.
class SaleSummaryStrip : public QWidget {
    Q_OBJECT
public:
    explicit SaleSummaryStrip(QWidget* parent = nullptr);

    void setCue(const CashierSellFlowCue& cue);
    // The shift strip shown under the cue line; the strip takes ownership. Made with shiftHost() as its parent,
    // it is styled once, in its place.
    void setShiftStrip(QWidget* strip);
    QWidget* shiftHost() const { return _shiftHost; }

    QString message() const;
    // Whether the message is cut short at the strip's present width.
    bool isMessageCut() const;
    QString chipText() const;
    StatusTone tone() const { return _tone; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusTone _tone = StatusTone::neutral;
    bool _attention = false;
    QWidget* _rail;
    IconTile* _icon;
    ElidedLabel* _message;
    StatusBadge* _chip;
    QWidget* _shiftHost;
};

}  // namespace pos
