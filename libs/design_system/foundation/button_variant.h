#pragma once

class QPushButton;
class QToolButton;

namespace pos {

// The looks the theme's style sheet gives push buttons; outlined is the default.
enum class ButtonVariant { outlined, filled, danger, text };

void setButtonVariant(QPushButton* button, ButtonVariant variant);

// A drop-down tool button's arrow sits at the right, centred, beside its text (the style puts it in the corner).
void placeMenuArrowRight(QToolButton* button);

}  // namespace pos
