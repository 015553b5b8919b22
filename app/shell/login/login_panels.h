#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QPushButton;

namespace pos {

class ElidedLabel;
class IconTile;
class StatusBadge;

// What both panels of the login card show, worked out on every refresh of the screen.
struct LoginViewModel {
    QString storeName;
    QString scopeLabel;
    QString statusLine;
    QString lockText;  // "4m 5s." while locked
    QString controllerMessage;
    int digits = 0;
    // PIN sign-in is locked: the lock texts, red dots and disabled digit keys show, and no digit is kept.
    bool locked = false;
    // Time left of the lock, while it is active.
    std::optional<std::chrono::microseconds> lockRemaining;
    // Wrong PINs were tried since the last sign-in; the status row says how many tries are left.
    bool refused = false;
    bool submitting = false;
};

// One round key of the keypad: a digit, "C" (Clear) or "<" (Backspace).
class LoginKeypadButton : public QAbstractButton {
    Q_OBJECT
public:
    LoginKeypadButton(const QString& key, QWidget* parent = nullptr);
    QString key() const { return _key; }
    QSize sizeHint() const override { return {54, 54}; }
    QSize minimumSizeHint() const override { return {54, 54}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _key;
};

// One of the four PIN dots.
class PinDot : public QWidget {
    Q_OBJECT
public:
    explicit PinDot(QWidget* parent = nullptr);
    void set(bool filled, bool locked);
    bool isFilled() const { return _filled; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _filled = false;
    bool _locked = false;
};

// Where the register is and whether it is safe to sign in: store, workspace, status and the PIN's scope.
class LoginBrandPanel : public QWidget {
    Q_OBJECT
public:
    LoginBrandPanel(bool compact, QWidget* parent = nullptr);
    void refresh(const LoginViewModel& model);
    bool isCompact() const { return _compact; }
    QString statusTitle() const;
    QString statusLine() const;
    // The scope card and the two assurance tiles (absent when compact).
    QWidget* scopeCard() const { return _scopeCard; }
    QWidget* assurances() const { return _assurances; }

private:
    bool _compact;
    ElidedLabel* _store = nullptr;
    IconTile* _statusTile = nullptr;
    ElidedLabel* _statusTitle = nullptr;
    ElidedLabel* _statusLine = nullptr;
    QWidget* _scopeCard = nullptr;
    ElidedLabel* _scope = nullptr;
    QWidget* _assurances = nullptr;
};

// The keypad, the four dots and the actions.
class LoginPinPanel : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& key)> keyPressed;
        std::function<void()> submit;
        std::function<void()> openSupportLogin;
    };

    explicit LoginPinPanel(Actions actions, QWidget* parent = nullptr);
    void refresh(const LoginViewModel& model);

    QString subtitle() const;
    QString digitsText() const;
    QString statusText() const;
    QList<PinDot*> dots() const { return _dots; }
    QList<LoginKeypadButton*> keys() const { return _keys; }
    LoginKeypadButton* key(const QString& key) const;
    QPushButton* unlockButton() const { return _unlock; }
    QPushButton* supportButton() const { return _support; }

private:
    Actions _actions;
    ElidedLabel* _subtitle = nullptr;
    QList<PinDot*> _dots;
    ElidedLabel* _digits = nullptr;
    QList<LoginKeypadButton*> _keys;
    IconTile* _statusIcon = nullptr;
    ElidedLabel* _status = nullptr;
    QPushButton* _unlock = nullptr;
    QPushButton* _support = nullptr;
};

}  // namespace pos
