/*
 * Builds a whole dialog from one Options value, all in the constructor. The bands are stacked in a
 * panel, the panel goes to AppDialog::setBody, and a DialogSizeKeeper then holds it within the
 * host window. The keyboard scope comes last and only if there is a key to bind. The options stay
 * stored because semanticLabel() and hasActionBand() read them later.
 */
#include "design_system/components/app_adaptive_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

AppAdaptiveDialog::AppAdaptiveDialog(QWidget* parent, Options options)
    : AppDialog(parent), _options(std::move(options)) {
    const auto background = _options.background ? _options.background : &AppSemanticColors::surfaceElevated;
    _panel = new SurfaceBox([background](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{color(c.*background), color(c.stroke), 12, {}, 0, 0};
    });
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleBand = new QWidget(_panel);
    titleBand->setObjectName(QStringLiteral("dialogTitleBand"));
    auto* titleRow = new QHBoxLayout(titleBand);
    titleRow->setContentsMargins(20, 20, 20, 8);
    titleRow->setSpacing(12);
    if (_options.icon != AppIcon::none) titleRow->addWidget(createDialogIconTile(_options.icon, titleBand), 0);
    // A titleWidget wins over a title: when both are given, the text is neither shown nor
    // announced.
    QWidget* title = _options.titleWidget;
    if (!title) {
        auto* text = new ElidedLabel(_options.title, TextRole::titleLarge, titleBand);
        text->setMaxLines(2);
        title = text;
    }
    titleRow->addWidget(title, 1);
    column->addWidget(titleBand);
    column->addWidget(new Divider(_panel));

    auto* contentBand = new QWidget(_panel);
    contentBand->setObjectName(QStringLiteral("dialogContentBand"));
    auto* contentBox = new QVBoxLayout(contentBand);
    contentBox->setContentsMargins(_options.contentInsets);
    if (_options.content) contentBox->addWidget(_options.content);
    // The stretch of 1 gives spare height to the content, so the title and action bands keep their
    // own height.
    column->addWidget(contentBand, 1);

    if (!_options.actions.isEmpty()) {
        column->addWidget(new Divider(_panel));
        auto* actionBand = new QWidget(_panel);
        actionBand->setObjectName(QStringLiteral("dialogActionBand"));
        auto* actionBox = new QVBoxLayout(actionBand);
        actionBox->setContentsMargins(20, 8, 20, 20);
        actionBox->addWidget(new AppDialogActionBar(_options.actions, actionBand));
        column->addWidget(actionBand);
    }
    setBody(_panel);
    _size = new DialogSizeKeeper(_panel, _options.maxWidth, _options.maxHeight);
    setAccessibleName(semanticLabel());
    setWindowTitle(semanticLabel());

    // A copy, so the std::move below leaves _options.onCancel intact. setClosable must read it
    // before that move. With no onCancel and closeOnEscape false, cancel stays empty: close
    // requests are refused and Escape is unbound, yet a given onSubmit still gets its scope.
    std::function<void()> cancel = _options.onCancel;
    if (!cancel && _options.closeOnEscape) cancel = [this] { reject(); };
    setClosable(static_cast<bool>(cancel));
    if (cancel || _options.onSubmit) {
        _scope = new AppDialogKeyboardScope(this, std::move(cancel), _options.onSubmit, _options.autofocus);
    }
}

QString AppAdaptiveDialog::semanticLabel() const {
    if (!_options.semanticLabel.isEmpty()) return _options.semanticLabel;
    return _options.titleWidget ? QStringLiteral("Dialog") : _options.title;
}

}  // namespace pos
