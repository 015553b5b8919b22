#include "design_system/components/captioned_field.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pos {

QWidget* captionedField(const QString& caption, QWidget* field, QWidget* below) {
    // Beside the field, where it is laid out: the field is then styled again once, not with the box too.
    auto* box = new QWidget(field->parentWidget());
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(caption);
    label->setBuddy(field);
    column->addWidget(label);
    column->addWidget(field);
    if (below) column->addWidget(below);
    return box;
}

}  // namespace pos
