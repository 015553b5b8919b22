#pragma once

#include <QScrollArea>

namespace pos {

// A frameless scroll area that lets the surface behind it show through, resizing its content to its width.
// Vertical only unless `horizontal` is set.
QScrollArea* plainScrollArea(QWidget* parent = nullptr, bool horizontal = false);

}  // namespace pos
