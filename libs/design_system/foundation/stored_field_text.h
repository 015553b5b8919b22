#pragma once

class QLineEdit;
class QString;

namespace pos {

// Puts stored text into a one-line field as a form opens, shown from its start where it is read: QLineEdit leaves
// its cursor at the end, so a text longer than the field would show only its tail.
void setStoredText(QLineEdit* field, const QString& text);

}  // namespace pos
