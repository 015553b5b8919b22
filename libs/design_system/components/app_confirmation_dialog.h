#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "design_system/components/app_dialog.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"

class QPushButton;

namespace pos {

class AppDialogFrame;

struct ConfirmationRequest {
    QString title;
    QString message;
    AppIcon icon = AppIcon::warning;
    QString confirmLabel;
    AppIcon confirmIcon = AppIcon::none;
    StatusTone tone = StatusTone::info;
    QString cancelLabel = QStringLiteral("Cancel");
    int maxWidth = 480;
    // Shown over the message, e.g. the whole of a name the message cuts.
    QString messageToolTip{};
};

// The one yes/no question before a destructive or irreversible step. Escape does what Cancel does, Ctrl+Enter
// what the confirm button does; a click outside changes nothing. It answers exactly once: true only when
// confirmed, false for Cancel, Escape or any other way of closing.
class AppConfirmationDialog : public AppDialog {
    Q_OBJECT
public:
    AppConfirmationDialog(QWidget* parent, const ConfirmationRequest& request);

    QPushButton* confirmButton() const { return _confirm; }
    QPushButton* cancelButton() const { return _cancel; }
    AppDialogFrame* frame() const { return _frame; }

signals:
    void answered(bool confirmed);

private:
    AppDialogFrame* _frame;
    QPushButton* _confirm;
    QPushButton* _cancel;
};

// The question an editor asks before closing over unsaved work: "Discard changes" in the danger tone, or "Keep
// editing".
ConfirmationRequest discardDraftRequest(const QString& title, const QString& message);

// Opens the question without blocking; `onAnswer` runs once with the answer and the dialog deletes itself.
AppConfirmationDialog* openAppConfirmationDialog(QWidget* parent, const ConfirmationRequest& request,
                                                 std::function<void(bool)> onAnswer);
// Opens the question without blocking and gives its answer; `objectName` names the dialog for tests and tools.
// Callers build the request before the co_await: GCC 12 can destroy a braced temporary inside one twice.
QCoro::Task<bool> askAppConfirmation(QWidget* parent, ConfirmationRequest request, QString objectName = {});
// Blocks in a nested event loop until answered; for screens that cannot take a callback. Prefer the one above.
bool execAppConfirmationDialog(QWidget* parent, const ConfirmationRequest& request);

}  // namespace pos
