/*
 * Builds a line input with its names, minimum height and length filter in one place.
 */
#include "features/customer_editor/customer_line_field.h"

#include <QLineEdit>

#include "design_system/foundation/text_entry_filter.h"

namespace pos {

// The field is returned without a parent; the layout it is added to gives it one.
QLineEdit* customerLineField(const QString& objectName, const QString& name, int maxLength) {
    auto* field = new QLineEdit;
    field->setObjectName(objectName);
    field->setAccessibleName(name);
    field->setMinimumHeight(36);
    filterTextEntry(field, maxLength);
    return field;
}

}  // namespace pos
