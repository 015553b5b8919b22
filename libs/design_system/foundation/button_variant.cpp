#include "design_system/foundation/button_variant.h"

#include <QPushButton>
#include <QStyle>

namespace pos {

void setButtonVariant(QPushButton* button, ButtonVariant variant) {
    static const char* const names[] = {"outlined", "filled", "danger", "text"};
    button->setProperty("variant", QString::fromLatin1(names[static_cast<int>(variant)]));
    // Property selectors are matched at polish time.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

}  // namespace pos
