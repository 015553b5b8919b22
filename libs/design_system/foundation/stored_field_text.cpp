/*
 * Fills a line edit and puts its cursor at the start.
 */
#include "design_system/foundation/stored_field_text.h"

#include <QLineEdit>

namespace pos {

void setStoredText(QLineEdit* field, const QString& text) {
    field->setText(text);
    field->setCursorPosition(0);
}

}  // namespace pos
