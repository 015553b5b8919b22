#include "design_system/theme/theme_scope.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include "design_system/tokens/app_typography.h"

Q_DECLARE_METATYPE(std::shared_ptr<const pos::AppTheme>)

namespace pos {
namespace {

constexpr const char* kThemeProperty = "posAppTheme";

std::shared_ptr<const AppTheme>& applicationTheme() {
    static std::shared_ptr<const AppTheme> theme;
    return theme;
}

const std::shared_ptr<const AppTheme>& fallbackTheme() {
    static const auto theme = std::make_shared<const AppTheme>(AppTheme::light());
    return theme;
}

}  // namespace

void applyTheme(QWidget* root, const AppTheme& theme) {
    if (!root) return;
    root->setProperty(kThemeProperty, QVariant::fromValue(std::make_shared<const AppTheme>(theme)));
    // Windows below the root (dialogs) take the palette and font too.
    root->setAttribute(Qt::WA_WindowPropagation);
    // Dialogs take the theme of their parent but are not roots: their own surface is painted by their body.
    root->setProperty("posThemeRoot", !root->inherits("pos::AppDialog"));
    root->setFont(AppTypography::applicationFont());
    root->setPalette(theme.palette());
    root->setStyleSheet(theme.styleSheet());
    root->update();
}

void applyApplicationTheme(const AppTheme& theme) {
    applicationTheme() = std::make_shared<const AppTheme>(theme);
    QApplication::setFont(AppTypography::applicationFont());
    QApplication::setPalette(theme.palette());
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(theme.styleSheet());
}

std::shared_ptr<const AppTheme> themeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kThemeProperty);
        if (v.isValid()) return v.value<std::shared_ptr<const AppTheme>>();
    }
    if (applicationTheme()) return applicationTheme();
    return fallbackTheme();
}

const AppSemanticColors& appColors(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kThemeProperty);
        // The property holds the one shared copy, so the reference outlives this call.
        if (v.isValid()) return static_cast<const std::shared_ptr<const AppTheme>*>(v.constData())->get()->colors();
    }
    if (applicationTheme()) return applicationTheme()->colors();
    return fallbackTheme()->colors();
}

}  // namespace pos
