/*
 * Turns a dialog's finished signal into a coroutine result, with a guard pointer to notice a
 * dialog deleted while waiting.
 */
#include "design_system/components/await_dialog.h"

namespace pos {

QCoro::Task<int> awaitDialog(QDialog* dialog) {
    QPointer<QDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!guard) co_return QDialog::Rejected;
    guard->deleteLater();
    co_return result;
}

}  // namespace pos
