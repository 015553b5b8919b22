/*
 * Builds the dialog that explains a paused sync and offers the ways out of a duplicate online
 * record. It resolves nothing itself: a pressed button closes the dialog with its
 * DuplicateResolutionChoice code, and the caller acts on that code. The buttons are made before
 * the dialog they close, so their handlers reach it through a shared holder that is filled in at
 * the end.
 */
#include "features/protection/duplicate_resolution_dialog.h"

#include <memory>
#include <string_view>
#include <tuple>

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/foundation/elided_label.h"
#include "features/protection/protection_blocks.h"
#include "providers/demo_pos_controller.h"
#include "providers/onboarding/cloud_provisioning.h"

namespace pos {

AppAdaptiveDialog* createDuplicateResolutionDialog(QWidget* parent, DemoPosController& controller) {
    auto* content = new QWidget;
    content->setMaximumWidth(560);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto line = [&](const QString& text, TextRole role) {
        auto* label = new ElidedLabel(text, role, content);
        // The content is at most 560 wide, so the longer sentences need room to wrap.
        label->setMaxLines(4);
        column->addWidget(label);
    };
    line(QStringLiteral("Sync is paused because the online service found another business or device record that looks "
                        "like this one. Local sales stay safe on this computer."),
         TextRole::bodyMedium);
    line(QStringLiteral("Safe resolution choices:"), TextRole::titleSmall);
    for (const char* choice : {"• Link to the existing online shop if it is the same business.",
                               "• Merge local and online records after a safety backup.",
                               "• Keep this local shop and create a new online identity.",
                               "• Continue offline temporarily while sync stays paused.",
                               "• Export or send a support bundle if support must inspect it."}) {
        // The bullet is not a Latin-1 character, so these texts must be read as UTF-8; the plain
        // ASCII button texts below can use fromLatin1.
        line(QString::fromUtf8(choice), TextRole::bodyMedium);
    }

    // Read once, while the dialog is being built: a change in the controller's state afterwards
    // does not enable or disable the buttons.
    const bool allowed = controller.cloudProvisioning().canRunCloudSetupActions() && !controller.isBusy();
    // The handlers share this pointer and look into it when pressed, by which time it names the
    // dialog. QPointer turns null when the dialog is deleted, so a late call does nothing.
    auto holder = std::make_shared<QPointer<AppAdaptiveDialog>>();
    const auto answer = [holder](int code) {
        return [holder, code] {
            if (*holder) (*holder)->done(code);
        };
    };
    // Close is enabled regardless of `allowed`, so the dialog can be left while the controller is
    // busy or cloud actions are not available.
    QList<QWidget*> actions{
        protectionButton(QStringLiteral("Close"), QStringLiteral("duplicateClose"), ButtonVariant::text, AppIcon::none,
                         answer(duplicateClosed), true),
    };
    // Each entry ties a text and object name to its result code; a new choice needs an enumerator
    // of its own and handling by the caller.
    for (const auto& [text, name, icon, code] :
         {std::tuple{"Continue offline", "duplicateContinueOffline", AppIcon::pause, duplicateContinueOffline},
          std::tuple{"Link existing", "duplicateLinkExisting", AppIcon::store, duplicateLinkExisting},
          std::tuple{"Merge", "duplicateMerge", AppIcon::swapHorizontal, duplicateMerge},
          std::tuple{"Create new online", "duplicateCreateNew", AppIcon::addCircle, duplicateCreateNew}}) {
        // The string_view makes this a comparison of characters; two const char* would be compared
        // by address.
        actions << protectionButton(QString::fromLatin1(text), QString::fromLatin1(name),
                                    text == std::string_view("Continue offline") ? ButtonVariant::text
                                                                                  : ButtonVariant::outlined,
                                    icon, answer(code), allowed);
    }
    actions << protectionButton(QStringLiteral("Send to support"), QStringLiteral("duplicateSendToSupport"),
                                ButtonVariant::filled, AppIcon::supportAgent, answer(duplicateSendToSupport), allowed);
    auto* dialog = new AppAdaptiveDialog(parent, {.title = QStringLiteral("Resolve online duplicate"),
                                                  .content = content,
                                                  .actions = actions,
                                                  .semanticLabel = QStringLiteral("Resolve online duplicate"),
                                                  .icon = AppIcon::sync,
                                                  .maxWidth = 640,
                                                  .maxHeight = 760});
    dialog->setObjectName(QStringLiteral("resolveOnlineDuplicateDialog"));
    *holder = dialog;
    // Returned without being opened; showing it and reading the result are left to the caller.
    return dialog;
}

}  // namespace pos
