#pragma once

namespace pos {

// Once per program: a wheel turned over a combo box or spin box that has no keyboard focus, inside a scrolling
// area, scrolls that area instead of changing the control's value, and the wheel no longer gives such controls
// focus. A form that scrolls under the pointer then never changes a value on its own way past.
void installScrollWheelGuard();

}  // namespace pos
