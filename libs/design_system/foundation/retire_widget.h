#pragma once

class QWidget;

namespace pos {

// Takes a widget that a rebuild replaces off the screen and out of the widget tree at once (lookups no longer find
// it), and deletes it when the event being delivered is over. The rebuild may come from the widget's own click or
// key handler, and Qt still reads the receiver of that event after the handler returns. Keyboard focus inside it is
// dropped, as deleting it would.
void retireWidget(QWidget* widget);

}  // namespace pos
