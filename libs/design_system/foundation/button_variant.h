#pragma once

class QPushButton;
class QToolButton;

namespace pos {

// The looks the theme's style sheet gives push buttons; outlined is the default.
enum class ButtonVariant { outlined, filled, danger, text };

void setButtonVariant(QPushButton* button, ButtonVariant variant);

// The least height the theme's style sheet gives a push button (16 of content, 9 of padding and 1 of border each
// side): fixed any shorter, it still takes this height and stands out of what it was laid out in.
constexpr int kPushButtonLeastHeight = 36;

// A drop-down tool button's arrow sits at the right, centred, beside its text (the style puts it in the corner).
void placeMenuArrowRight(QToolButton* button);

}  // namespace pos
