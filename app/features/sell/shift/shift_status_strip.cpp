/*
 * Shows the shift as a row of icon, title, detail line and buttons. Data flows one way:
 * ShiftStripState::of() gathers the facts from the controller, and setState() writes them into the
 * widgets, so the strip itself never calls the controller. Clicks leave through three optional
 * callbacks. Whatever changes a fact must be followed by a new of() and setState(), as nothing
 * here watches for changes.
 */
#include "features/sell/shift/shift_status_strip.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core_domain/text.h"
#include "core_domain/value_objects/date_time_text.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/sell/sell_text.h"
#include "providers/demo_pos_controller.h"
#include "providers/sell/sell_flow.h"
#include "providers/sign_in/sign_in.h"

namespace pos {
namespace {

QPushButton* compactButton(const QString& text, const QString& name, ButtonVariant variant, AppIcon icon,
                           QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    setButtonVariant(button, variant);
    button->setStyleSheet(
        "QPushButton { min-height: 24px; padding: 3px 10px; font-size: 11pt; font-weight: 900; }"
        "QPushButton:focus { padding: 2px 9px; }");
    // The icon colour follows the variant, to stand out from the fill: onPrimary on a filled
    // button, the primary colour on the other.
    if (variant == ButtonVariant::filled) {
        setThemedIcon(button, icon, 16, onPrimary);
    } else {
        setThemedIcon(button, icon, 16, &AppSemanticColors::primary);
    }
    return button;
}

}  // namespace

ShiftStripState ShiftStripState::of(DemoPosController& controller) {
    ShiftStripState state;
    const auto& shift = controller.currentSession();
    const auto& op = controller.currentOperator();
    state.shiftOpen = shift.has_value();
    // A shift taken over from another operator (one drawer, one open shift) names the one who opened it.
    const bool ownShift = !shift || (op && shift->operatorId == op->id);
    // With no shift open the signed-in operator is named. If A is signed in while B's shift is
    // open, B is looked up by id. An own shift with a blank display name also takes the lookup,
    // and whatever is still blank ends as "Cashier".
    if (op && ownShift && !text::trim(op->displayName).empty())
        state.operatorName = qs(text::trim(op->displayName));
    else if (shift)
        state.operatorName = qs(controller.signIn().staffDisplayNameForId(shift->operatorId));
    if (state.operatorName.trimmed().isEmpty()) state.operatorName = "Cashier";
    if (shift) state.openedAt = qs(formatDateTime(shift->openedAt.toLocal()));
    state.canManageShifts = controller.signIn().canManageShifts();
    // Kept apart from canManageShifts so that setState() can tell a missing right from a passing
    // wait: a busy register disables the buttons without raising the approval badge.
    state.canAct = state.canManageShifts && !controller.isBusy() && !controller.sellFlow().isPaymentEntryOpen();
    state.basketHasLines = !controller.sellFlow().cart().isEmpty();
    return state;
}

QString ShiftStripState::title() const { return shiftOpen ? "Active shift" : "Shift closed"; }

// Neither line mentions an amount, and the state carries none, in keeping with the blind count
// announced here. openedAt is used only in the open case, since of() leaves it empty otherwise.
QString ShiftStripState::line() const {
    if (shiftOpen) {
        return "Opened by " + operatorName + QString::fromUtf8(" • ") + openedAt + QString::fromUtf8(" • ") +
               "Blind count at close";
    }
    return QString::fromUtf8("Open a shift before selling • ") + operatorName;
}

ShiftStatusStrip::ShiftStatusStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("sell_shift_status_strip");
    auto* rowLayout = new AdaptiveRowLayout(kOneRowFrom, 12, 4, this);
    rowLayout->setContentsMargins(0, 0, 0, 0);

    auto* status = new QWidget(this);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    // The look is worked out from _shiftOpen whenever the tile asks for it, not stored. A change
    // of that flag therefore needs an update() of the icon to show.
    _icon = new IconTile(
        AppIcon::lockClock, 18, 0, 16,
        [this](const QWidget* self) {
            const auto& c = appColors(self);
            const QRgb glyph = _shiftOpen ? StatusPalette::fromColors(c, StatusTone::success).foreground : c.inkSoft;
            return IconTile::Look{Qt::transparent, Qt::transparent, color(glyph)};
        },
        status);
    _title = new ElidedLabel(TextRole::labelLarge, status);
    _title->setRole(TextRole::labelLarge, 700);
    _title->setColorToken(&AppSemanticColors::ink);
    _line = new ElidedLabel(TextRole::bodySmall, status);
    _line->setColorToken(&AppSemanticColors::inkSoft);
    // A long operator name takes a second line rather than the time the shift opened.
    _line->setMaxLines(2);
    _approval = new StatusBadge("Manager approval", StatusTone::warning, AppIcon::none, status);
    _approval->setObjectName("sell_shift_manager_approval");
    statusRow->addWidget(_icon);
    statusRow->addWidget(_title);
    statusRow->addWidget(_line, 1);
    statusRow->addWidget(_approval);

    auto* buttons = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(6);
    _cash = compactButton("Cash update", "sell_cash_movement_button", ButtonVariant::outlined, AppIcon::swapHorizontal,
                          buttons);
    _close = compactButton("Close shift", "sell_close_shift_button", ButtonVariant::filled, AppIcon::lock, buttons);
    _open = compactButton("Open shift", "sell_open_shift_button", ButtonVariant::filled, AppIcon::play, buttons);
    buttonRow->addWidget(_cash);
    buttonRow->addWidget(_close);
    buttonRow->addWidget(_open);
    rowLayout->setMain(status);
    rowLayout->setTrailing(buttons);

    // The callbacks are tested at click time, so the page can assign them after construction, and
    // a click with none assigned does nothing.
    connect(_open, &QPushButton::clicked, this, [this] {
        if (onOpenShift) onOpenShift();
    });
    connect(_close, &QPushButton::clicked, this, [this] {
        if (onCloseShift) onCloseShift();
    });
    connect(_cash, &QPushButton::clicked, this, [this] {
        if (onCashUpdate) onCashUpdate();
    });
    // The default state has no shift and no rights, so until the first real state arrives the
    // strip shows the approval badge and a disabled "Open shift" button.
    setState({});
}

void ShiftStatusStrip::setState(const ShiftStripState& state) {
    // Set before the icon's update() below, because the icon's look function reads this flag.
    _shiftOpen = state.shiftOpen;
    _icon->setIcon(state.shiftOpen ? AppIcon::checkCircle : AppIcon::lockClock);
    _icon->update();
    _title->setText(state.title());
    _line->setText(state.line());
    // The label may cut a long line, so the tooltip carries the whole text.
    _line->setToolTip(state.line());
    _approval->setVisible(!state.canManageShifts);

    // "Open shift" is never shown together with the other two: cash updates and closing need an
    // open shift, opening needs none.
    _cash->setVisible(state.shiftOpen);
    _close->setVisible(state.shiftOpen);
    _open->setVisible(!state.shiftOpen);
    const QString approval = "Manager approval needed.";
    _cash->setEnabled(state.canAct);
    _cash->setToolTip(state.canManageShifts ? "Add or remove cash." : approval);
    // Closing also needs an empty basket, which a cash update does not. The tooltip names a
    // missing right before basket lines, since emptying the basket would not help an operator
    // without the right.
    _close->setEnabled(state.canAct && !state.basketHasLines);
    _close->setToolTip(!state.canManageShifts ? approval
                       : state.basketHasLines ? "Finish or empty basket first."
                                              : "Close shift.");
    _open->setEnabled(state.canAct);
    _open->setToolTip(state.canManageShifts ? "Open shift first." : approval);
    // The strip reads out as one sentence group, for example "Shift. Shift closed. Open a shift
    // before selling • Cashier. Manager approval."
    setAccessibleName("Shift. " + state.title() + ". " + state.line() + "." +
                      (state.canManageShifts ? QString() : " Manager approval."));
}

QString ShiftStatusStrip::title() const { return _title->text(); }
QString ShiftStatusStrip::line() const { return _line->text(); }
// isHidden() reports what setVisible() asked for. isVisible() would be false for as long as the
// strip's window is not shown.
bool ShiftStatusStrip::showsManagerApproval() const { return !_approval->isHidden(); }

}  // namespace pos
