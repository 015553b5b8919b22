#pragma once

#include <QString>

class QWidget;

namespace pos {

// A caption above a form field (and an optional line under it); the caption is the field's buddy, so its
// mnemonic and screen readers lead to the field.
QWidget* captionedField(const QString& caption, QWidget* field, QWidget* below = nullptr);

}  // namespace pos
