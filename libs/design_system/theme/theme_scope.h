#pragma once

#include <memory>

class QWidget;

#include "design_system/theme/app_theme.h"

namespace pos {

// Themes a widget tree: its palette, the generated style sheet, the application font and the tokens that the
// painted widgets read. A later call on the same root replaces the theme, and every widget below repaints.
void applyTheme(QWidget* root, const AppTheme& theme);
// The application-wide fallback theme (also sets the application palette and style sheet).
void applyApplicationTheme(const AppTheme& theme);

// The theme of the nearest themed ancestor (dialogs look through their parent), else the application's, else a
// light theme: the lookup never fails.
std::shared_ptr<const AppTheme> themeOf(const QWidget* widget);
// Shorthand for themeOf(widget)->colors().
const AppSemanticColors& appColors(const QWidget* widget);

}  // namespace pos
