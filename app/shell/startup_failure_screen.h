#pragma once

#include <QWidget>

class QPushButton;

namespace pos {

class OperationalStateView;

// A whole-window state the shell cannot leave: start-up failed, or a full restore needs a restart. Its one button
// closes the program.
class ShellStateScreen : public QWidget {
    Q_OBJECT
public:
    static ShellStateScreen* startupFailure(QWidget* parent = nullptr);
    static ShellStateScreen* restartRequired(const QString& message, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    OperationalStateView* view() const { return _view; }
    QPushButton* closeButton() const { return _close; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellStateScreen(OperationalStateView* view, QPushButton* close, QWidget* parent);

    OperationalStateView* _view;
    QPushButton* _close;
};

}  // namespace pos
