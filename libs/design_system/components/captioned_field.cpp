#include "design_system/components/captioned_field.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pos {

CaptionedField::CaptionedField(const QString& caption, QWidget* parent) : QWidget(parent) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(4);
    _column->addWidget(new QLabel(caption, this));
}

void CaptionedField::setField(QWidget* field, QWidget* below) {
    static_cast<QLabel*>(_column->itemAt(0)->widget())->setBuddy(field);
    _column->addWidget(field);
    if (below) _column->addWidget(below);
}

QWidget* captionedField(const QString& caption, QWidget* field, QWidget* below) {
    // Beside the field, where it is laid out: the field is then styled again once, not with the box too.
    auto* box = new CaptionedField(caption, field->parentWidget());
    box->setField(field, below);
    return box;
}

}  // namespace pos
