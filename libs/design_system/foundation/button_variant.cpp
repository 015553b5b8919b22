/*
 * Styles buttons through Qt style sheets: a dynamic property picks the variant, and a repolish
 * makes the rules match it.
 */
#include "design_system/foundation/button_variant.h"

#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace pos {

void setButtonVariant(QPushButton* button, ButtonVariant variant) {
    // Indexed by the enum's value, so the order must follow ButtonVariant: danger is 2 and gives
    // "danger".
    static const char* const names[] = {"outlined", "filled", "danger", "text"};
    button->setProperty("variant", QString::fromLatin1(names[static_cast<int>(variant)]));
    // Property selectors are matched at polish time.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void placeMenuArrowRight(QToolButton* button) {
    button->setStyleSheet(
        QStringLiteral("QToolButton { padding: 0 22px 0 6px; } QToolButton::menu-indicator "
                       "{ subcontrol-position: right center; subcontrol-origin: padding; "
                       "right: 6px; }"));
}

}  // namespace pos
