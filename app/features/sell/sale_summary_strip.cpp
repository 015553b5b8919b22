/*
 * Shows the current cashier cue as a coloured rail, icon and message with a chip, above an
 * optional shift row. setCue derives _tone and _attention from the cue and updates the children.
 * The rail, icon and message get their colour by reading _tone through a pointer or callback
 * instead of being handed a colour, so _tone has to be set before they repaint.
 */
#include "features/sell/sale_summary_strip.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design_system/components/status_badge.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/sell/sell_text.h"

namespace pos {

// Attention is tested first, so a cue that needs the operator gets the danger tone even if its
// type is listed as a success below. Types not listed are neutral.
StatusTone toneForCue(const CashierSellFlowCue& cue) {
    if (cue.needsOperatorAttention()) return StatusTone::danger;
    switch (cue.type) {
        case CashierSellFlowCueType::itemAdded:
        case CashierSellFlowCueType::checkoutCompleted:
        case CashierSellFlowCueType::receiptPrintSucceeded:
        case CashierSellFlowCueType::receiptReprintSucceeded:
            return StatusTone::success;
        case CashierSellFlowCueType::checkoutStarted:
            return StatusTone::info;
        default:
            return StatusTone::neutral;
    }
}

namespace {

class ToneRail : public QWidget {
public:
    // Keeps a pointer to the owner's tone, not a copy, so it follows later changes; the tone must
    // stay valid for as long as the rail can paint.
    ToneRail(const StatusTone* tone, QWidget* parent) : QWidget(parent), _tone(tone) { setFixedSize(3, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color(StatusPalette::fromTheme(this, *_tone).foreground));
        // A radius of half the 3 px width rounds the ends fully.
        p.drawRoundedRect(rect(), 1.5, 1.5);
    }

private:
    const StatusTone* _tone;
};

}  // namespace

SaleSummaryStrip::SaleSummaryStrip(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(30);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 4, 12, 5);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    _rail = new ToneRail(&_tone, this);
    _icon = new IconTile(
        AppIcon::store, 20, 0, 18,
        [this](const QWidget* self) {
            return IconTile::Look{Qt::transparent, Qt::transparent,
                                  color(StatusPalette::fromTheme(self, _tone).foreground)};
        },
        this);
    _message = new ElidedLabel(TextRole::labelLarge, this);
    _message->setRole(TextRole::labelLarge, 700);
    _message->setColorSource(
        [this](const QWidget* self) { return color(StatusPalette::fromTheme(self, _tone).foreground); });
    _chip = new StatusBadge("Ready", StatusTone::info, AppIcon::none, this);
    line->addWidget(_rail);
    line->addWidget(_icon);
    line->addWidget(_message, 1);
    line->addWidget(_chip);
    column->addLayout(line);
    _shiftHost = new QWidget(this);
    auto* shiftRow = new QHBoxLayout(_shiftHost);
    shiftRow->setContentsMargins(0, 0, 0, 0);
    // A hidden widget takes no room in the layout, so the strip stays one line high until
    // setShiftStrip shows the host.
    _shiftHost->hide();
    column->addWidget(_shiftHost);
    // Comes last because setCue uses the rail, icon, message and chip created above.
    setCue(CashierSellFlowCue::readyCue());
}

void SaleSummaryStrip::setCue(const CashierSellFlowCue& cue) {
    _tone = toneForCue(cue);
    _attention = cue.needsOperatorAttention();
    _icon->setIcon(_attention ? AppIcon::error : AppIcon::store);
    _message->setText(qs(cue.message));
    _message->setToolTip(qs(cue.message));
    _chip->setLabel(_attention ? "Action needed" : "Ready");
    // Compared before the name is overwritten, since afterwards the two would always be equal. A
    // repeated message skips the explicit event below.
    const bool changed = accessibleName() != qs(cue.message);
    setAccessibleName(qs(cue.message));
    if (changed && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    // A new cue can change the tone while text and icon stay the same, so the repaints are
    // requested explicitly.
    _rail->update();
    _icon->update();
    _message->update();
    update();
}

// The layout makes the given widget a child of _shiftHost. A further call adds another one beside
// it and does not replace the first.
void SaleSummaryStrip::setShiftStrip(QWidget* strip) {
    _shiftHost->layout()->addWidget(strip);
    _shiftHost->show();
}

QString SaleSummaryStrip::message() const { return _message->text(); }
// Measured at the label's present width, so the answer can change with every resize.
bool SaleSummaryStrip::isMessageCut() const { return _message->isElidedAt(_message->width()); }
QString SaleSummaryStrip::chipText() const { return _chip->label(); }

// The background goes first, then a 1 px line over its bottom row: y = 29 at the minimum height of
// 30.
void SaleSummaryStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& colors = appColors(this);
    p.fillRect(rect(), color(colors.surface));
    p.fillRect(QRect(0, height() - 1, width(), 1), color(colors.stroke));
}

}  // namespace pos
