#pragma once

#include <QString>

class QLineEdit;

namespace pos {

// A one-line input of the customer dialogs: named for assistive technology, 36 high, stopping at maxLength.
QLineEdit* customerLineField(const QString& objectName, const QString& name, int maxLength);

}  // namespace pos
