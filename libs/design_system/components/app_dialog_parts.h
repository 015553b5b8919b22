#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class QShortcut;

namespace pos {

class ActionRowLayout;

// The buttons of a dialog: one end-aligned row 8 apart, or one above the other when the row does not fit.
class AppDialogActionBar : public QWidget {
    Q_OBJECT
public:
    explicit AppDialogActionBar(const QList<QWidget*>& children = {}, QWidget* parent = nullptr);
    void addAction(QWidget* button);
    bool isStacked() const;

private:
    ActionRowLayout* _row;
};

// Escape (no modifiers; repeats while held) runs `onCancel`, Ctrl+Enter (the main Enter key with Control alone)
// runs `onSubmit`, while the focus is inside `scope`. A key is bound only when its action is given. With
// `autofocus` the scope takes the focus when shown unless something inside already has it.
class AppDialogKeyboardScope : public QObject {
    Q_OBJECT
public:
    AppDialogKeyboardScope(QWidget* scope, std::function<void()> onCancel, std::function<void()> onSubmit,
                           bool autofocus = true);
    bool bindsCancel() const { return _cancel != nullptr; }
    bool bindsSubmit() const { return _submit != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _scope;
    QShortcut* _cancel = nullptr;
    QShortcut* _submit = nullptr;
    bool _autofocus;
};

}  // namespace pos
