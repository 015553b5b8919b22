#pragma once

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPointer>

namespace pos {

// Opens `dialog` without a nested event loop and waits until it finishes; gives its result code (Rejected when
// the dialog was deleted meanwhile). The dialog is deleted later.
QCoro::Task<int> awaitDialog(QDialog* dialog);

// The same for a dialog that keeps its answer in result(): that answer, or an empty one when it was deleted first.
template <typename D>
auto awaitDialogResult(D* dialog) -> QCoro::Task<std::decay_t<decltype(dialog->result())>> {
    QPointer<D> guard(dialog);
    dialog->open();
    co_await qCoro(static_cast<QDialog*>(dialog), &QDialog::finished);
    if (!guard) co_return {};
    auto result = guard->result();
    guard->deleteLater();
    co_return result;
}

}  // namespace pos
