#pragma once

#include <QEasingCurve>

class QVariantAnimation;

// Transitions of the design system (row highlights, focus borders, scrolling). They can be switched off for the
// whole program, for example for people who want less motion, and tests switch them off to read end states.
namespace pos::motion {

bool enabled();
void setEnabled(bool enabled);
// `durationMs`, or 0 while motion is off.
int duration(int durationMs);

}  // namespace pos::motion
