/*
 * Fills the shared operational state view with the hotel notice's fixed choices: info tone, no
 * frame and a narrower card. The optional button is built before the base class, which receives it
 * through its options, and is then looked up in the finished card.
 */
#include "features/hotel/views/hotel_access_state.h"

#include <QPushButton>

#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"

namespace pos {

namespace {

QPushButton* makeAction(const QString& label, const std::function<void()>& onAction) {
    if (label.isEmpty() || !onAction) return nullptr;
    auto* button = new QPushButton(label);
    button->setAccessibleName(label);
    setButtonVariant(button, ButtonVariant::filled);
    setThemedIcon(button, AppIcon::refresh, 18, [](const AppSemanticColors& c) { return onPrimary(c); });
    // The callback is copied into the connection, because the reference is only good during
    // construction while clicks come later.
    QObject::connect(button, &QPushButton::clicked, button, [onAction] { onAction(); });
    return button;
}

}  // namespace

HotelAccessState::HotelAccessState(AppIcon icon, const QString& title, const QString& message,
                                   const QString& actionLabel, std::function<void()> onAction, bool compact,
                                   QWidget* parent)
    : OperationalStateView(icon, title, message, StatusTone::info,
                           Options{.action = makeAction(actionLabel, onAction), .compact = compact, .framed = false},
                           parent) {
    card()->setMaximumWidth(compact ? 420 : 560);
    setObjectName("hotel-access-state");
    setAccessibleName(title);
    // With no button in the card the member stays null, which callers of actionButton() must allow
    // for.
    if (auto* button = card()->findChild<QPushButton*>()) _button = button;
}

}  // namespace pos
