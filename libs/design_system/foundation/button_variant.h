#pragma once

class QPushButton;

namespace pos {

// The looks the theme's style sheet gives push buttons; outlined is the default.
enum class ButtonVariant { outlined, filled, danger, text };

void setButtonVariant(QPushButton* button, ButtonVariant variant);

}  // namespace pos
