/*
 * Asks a yes/no question in an AppDialog and funnels the ways of answering into one result. The
 * buttons, and the keys that click them, end in accept() or reject(), and QDialog::finished
 * becomes answered(bool). The callback and blocking helpers listen to that signal, while the
 * coroutine awaits the dialog's result code.
 */
#include "design_system/components/app_confirmation_dialog.h"

#include "design_system/components/await_dialog.h"

#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

AppConfirmationDialog::AppConfirmationDialog(QWidget* parent, const ConfirmationRequest& request) : AppDialog(parent) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* message = new ElidedLabel(request.message, TextRole::bodyMedium, body);
    message->setMaxLines(12);
    message->setObjectName(QStringLiteral("app-confirmation-message"));
    message->setToolTip(request.messageToolTip);
    _cancel = new QPushButton(request.cancelLabel, body);
    setButtonVariant(_cancel, ButtonVariant::text);
    _confirm = new QPushButton(request.confirmLabel, body);
    setButtonVariant(_confirm, request.tone == StatusTone::danger ? ButtonVariant::danger : ButtonVariant::filled);
    if (request.confirmIcon != AppIcon::none) {
        const AppSemanticColors& c = appColors(this);
        // The glyph follows the same tone test as the button variant above, so it contrasts with
        // the fill it is drawn on.
        const QColor glyph = request.tone == StatusTone::danger ? onDanger(c) : onPrimary(c);
        _confirm->setIcon(appIcon(request.confirmIcon, glyph, 18));
    }
    column->addWidget(message);
    column->addSpacing(16);
    column->addWidget(new AppDialogActionBar({_cancel, _confirm}, body));

    _frame = new AppDialogFrame(request.title, request.icon, body, request.maxWidth);
    setBody(_frame);
    setAccessibleName(request.title);
    setWindowTitle(request.title);

    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(this, &QDialog::finished, this, [this](int result) { emit answered(result == QDialog::Accepted); });
    // The keys click the buttons instead of calling reject() or accept(), so a disabled button
    // disables its key too.
    new AppDialogKeyboardScope(
        this, [this] { _cancel->click(); }, [this] { _confirm->click(); }, true);
    // AppDialog gives a plain Enter to the focused button, so starting on Cancel makes a stray
    // Enter answer no. The scope's autofocus leaves this focus alone, as it is already inside the
    // dialog.
    _cancel->setFocus(Qt::OtherFocusReason);
}

AppConfirmationDialog* openAppConfirmationDialog(QWidget* parent, const ConfirmationRequest& request,
                                                 std::function<void(bool)> onAnswer) {
    auto* dialog = new AppConfirmationDialog(parent, request);
    // The returned pointer must not be used once the dialog has closed; a caller that keeps it
    // needs a QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &AppConfirmationDialog::answered, dialog, [onAnswer = std::move(onAnswer)](bool yes) {
        if (onAnswer) onAnswer(yes);
    });
    dialog->open();
    return dialog;
}

QCoro::Task<bool> askAppConfirmation(QWidget* parent, ConfirmationRequest request, QString objectName) {
    auto* dialog = new AppConfirmationDialog(parent, request);
    if (!objectName.isEmpty()) dialog->setObjectName(objectName);
    // co_await binds tighter than ==, so the awaited result code is compared, not the task.
    co_return co_await awaitDialog(dialog) == QDialog::Accepted;
}

bool execAppConfirmationDialog(QWidget* parent, const ConfirmationRequest& request) {
    AppConfirmationDialog dialog(parent, request);
    // Starts as no, so only an accepted dialog returns true. The reference capture holds because
    // finished is emitted before exec() returns.
    bool confirmed = false;
    QObject::connect(&dialog, &AppConfirmationDialog::answered, &dialog, [&confirmed](bool yes) { confirmed = yes; });
    dialog.exec();
    return confirmed;
}

// Designated initialisers must follow the field order of ConfirmationRequest, so reordering that
// struct breaks this. Focus starts on "Keep editing", which means a plain Enter keeps the draft.
ConfirmationRequest discardDraftRequest(const QString& title, const QString& message) {
    return {.title = title,
            .message = message,
            .icon = AppIcon::warning,
            .confirmLabel = QStringLiteral("Discard changes"),
            .confirmIcon = AppIcon::deleteOutline,
            .tone = StatusTone::danger,
            .cancelLabel = QStringLiteral("Keep editing")};
}

}  // namespace pos
