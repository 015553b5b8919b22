
/*
 * Keeps a form's error text, its tooltip and its accessible description in step, and reserves a
 * banner's room from its first showing.
 */
#include "design_system/components/field_error_line.h"
#include "design_system/theme/app_semantic_colors.h"

namespace pos {

FieldErrorLine::FieldErrorLine(const QString& objectName, QWidget* parent, int lines)
    : ElidedLabel(TextRole::bodySmall, parent) {
    setObjectName(objectName);
    setColorToken(&AppSemanticColors::danger);
    setMaxLines(lines);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FieldErrorLine::setError(const QString& message) {
    if (message == text()) return;
    setText(message);
    setToolTip(message);
    setAccessibleDescription(message);
}

void setVisibleKeepingRoom(QWidget* message, bool visible) {
    // Hiding leaves the policy alone, so a message that has never been shown takes no room at all.
    if (visible) {
        QSizePolicy policy = message->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        message->setSizePolicy(policy);
    }
    message->setVisible(visible);
}

}  // namespace pos
