#pragma once

#include <QDialog>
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

}  // namespace pos
