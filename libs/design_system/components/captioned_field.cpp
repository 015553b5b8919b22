#include "design_system/components/captioned_field.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pos {

QWidget* captionedField(const QString& caption, QWidget* field, QWidget* below) {
    auto* box = new QWidget;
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
