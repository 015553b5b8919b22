#pragma once

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPointer>
#include <functional>

class QAbstractButton;

namespace pos {

// Plain Enter (main or keypad) anywhere in `dialog` runs `submit`, except on `exempt` (a Cancel button answers
// Enter itself). Fields and check boxes pass Enter on to their dialog, which is where this listens.
class PlainEnterSubmits : public QObject {
    Q_OBJECT
public:
    PlainEnterSubmits(QDialog* dialog, std::function<void()> submit, QAbstractButton* exempt);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* _dialog;
    std::function<void()> _submit;
    QAbstractButton* _exempt;
};

// Opens a till dialog window-modally without blocking and waits until it finishes; gives its answer(), or an
// empty one when the dialog went away meanwhile. The dialog is deleted afterwards.
template <typename Dialog>
auto awaitDialogAnswer(Dialog* opened) -> QCoro::Task<decltype(opened->answer())> {
    QPointer<Dialog> dialog = opened;
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await qCoro(static_cast<QDialog*>(dialog.data()), &QDialog::finished);
    if (!dialog) co_return {};
    auto answer = dialog->answer();
    dialog->deleteLater();
    co_return answer;
}

}  // namespace pos
