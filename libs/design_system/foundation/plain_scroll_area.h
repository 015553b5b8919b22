#pragma once

#include <QScrollArea>

namespace pos {

// A frameless scroll area that lets the surface behind it show through, resizing its content to its width.
// Vertical only unless `horizontal` is set.
QScrollArea* plainScrollArea(QWidget* parent = nullptr, bool horizontal = false);
// The same (vertical only), asking for the whole height of its content: a dialog's form grows the dialog up to its
// bounds and scrolls only beyond them.
QScrollArea* contentSizedScrollArea(QWidget* parent = nullptr);

}  // namespace pos
