#pragma once

#include <functional>
#include <optional>

#include "design_system/components/app_dialog.h"
#include "design_system/foundation/app_icons.h"

namespace pos {

class AppDialogKeyboardScope;
class DialogSizeKeeper;
class SurfaceBox;
struct AppSemanticColors;

// A complete dialog: a title band (optional icon tile and the title), a divider, the content band and, when there
// are actions, a divider and the action band. Escape runs onCancel, or closes the dialog when closeOnEscape is set;
// Ctrl+Enter runs onSubmit. Without either action no key is bound.
class AppAdaptiveDialog : public AppDialog {
    Q_OBJECT
public:
    struct Options {
        QString title;                   // plain text title
        QWidget* titleWidget = nullptr;  // or any control (announced "Dialog" unless semanticLabel is given)
        QWidget* content = nullptr;
        QList<QWidget*> actions;
        QString semanticLabel;
        AppIcon icon = AppIcon::none;
        int maxWidth = 560;
        std::optional<int> maxHeight;
        QMargins contentInsets{20, 8, 20, 8};
        QRgb AppSemanticColors::*background = nullptr;  // default surfaceElevated
        std::function<void()> onCancel;
        std::function<void()> onSubmit;
        bool closeOnEscape = true;
        bool autofocus = true;
    };

    AppAdaptiveDialog(QWidget* parent, Options options);

    QString semanticLabel() const;
    SurfaceBox* panel() const { return _panel; }
    DialogSizeKeeper* sizeKeeper() const { return _size; }
    bool hasActionBand() const { return !_options.actions.isEmpty(); }
    AppDialogKeyboardScope* keyboardScope() const { return _scope; }

private:
    Options _options;
    SurfaceBox* _panel;
    DialogSizeKeeper* _size;
    AppDialogKeyboardScope* _scope = nullptr;
};

}  // namespace pos
