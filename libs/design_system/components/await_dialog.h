#pragma once

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPointer>
#include <type_traits>

namespace pos {

// Opens `dialog` window-modally without a nested event loop and waits until it finishes; gives its result code
// (Rejected when the dialog was deleted meanwhile). The dialog is deleted only after it answered: the awaited signal
// resumes through the dialog's own event queue, so a dialog deleted on close could take the resumption with it.
QCoro::Task<int> awaitDialog(QDialog* dialog);

// The same for a dialog that keeps its answer in answer(): that answer, or an empty one when the dialog went away
// first.
template <typename D>
auto awaitDialogAnswer(D* opened) -> QCoro::Task<std::decay_t<decltype(opened->answer())>> {
    QPointer<D> dialog(opened);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await qCoro(static_cast<QDialog*>(dialog.data()), &QDialog::finished);
    if (!dialog) co_return {};
    auto answer = dialog->answer();
    dialog->deleteLater();
    co_return answer;
}

}  // namespace pos
