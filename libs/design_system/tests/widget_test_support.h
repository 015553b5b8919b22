#pragma once

#include <QApplication>
#include <QSize>
#include <QWidget>

namespace pos::test {

// Lets queued layout and resize work finish.
void settle();
// Shows `widget` as a window of exactly `size` and waits until it is laid out.
void showAt(QWidget& widget, QSize size);
// Shows `widget` at `width`, its height its own height for that width.
void showAtWidth(QWidget& widget, int width);

}  // namespace pos::test
