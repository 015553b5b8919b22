#pragma once

#include <QPointer>
#include <QWidget>
#include <string_view>

#include "design_system/components/app_dialog.h"
#include "design_system/foundation/one_shot_timer.h"
#include "shell/login/login_panels.h"

class QScrollArea;

namespace pos {

class DemoPosController;

// What the login screen shows of the controller's answer. Messages that name the tenant, operator, SaaS, API or
// an endpoint become a plain instruction, except the duplicate-PIN message, which tells staff to have an admin
// reset one PIN.
QString safeLoginMessage(std::string_view message);

// The PIN lock screen: four digits from the keyboard or the keypad, submitted 180 ms after the fourth digit, by
// Enter or by "Unlock register". The controller checks the PIN and counts failures; this screen only asks it.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAutoSubmitMs = 180;
    static constexpr int kWideFromCardWidth = 860;
    static constexpr int kWideFromWindowHeight = 680;

    explicit LoginScreen(DemoPosController& controller, QWidget* parent = nullptr);
    ~LoginScreen() override;

    // Re-reads the controller (every change notification).
    void refresh();
    // A key of the keypad: a digit, "C" or "<".
    void handleKeypad(const QString& key);
    void submit();
    void openSupportLogin();

    QString pinForTest() const { return _pin; }
    bool isSubmitting() const { return _submitting; }
    bool isWide() const { return _wide; }
    OneShotTimer& autoSubmitTimer() { return _autoSubmit; }
    // Pending while PIN sign-in is locked: redraws the countdown when its shown second changes, and the unlocked
    // screen when the lock ends.
    OneShotTimer& lockTickTimer() { return _lockTick; }
    LoginBrandPanel* brandPanel() const { return _brand; }
    LoginPinPanel* pinPanel() const { return _pinPanel; }
    QScrollArea* scrollArea() const { return _scroll; }
    AppDialog* supportDialog() const { return _supportDialog; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    LoginViewModel model();
    // Overwrites the typed digits before letting them go.
    void clearPin();
    // The controller's message as the status row shows it: a lock message follows the lock as it runs down and
    // ends, and a refused PIN says how many tries are left.
    QString statusRowMessage(const LoginViewModel& m, int attemptsLeft) const;
    void scheduleLockTick(const LoginViewModel& m);
    void scheduleAutoSubmit(const QString& pin);
    void restoreFocus();
    void rebuildCard();
    void keepKeypadInView();

    DemoPosController& _controller;
    QString _pin;
    OneShotTimer _autoSubmit;
    OneShotTimer _lockTick;
    bool _submitting = false;
    bool _wide = false;
    bool _built = false;
    QScrollArea* _scroll = nullptr;
    QWidget* _card = nullptr;
    LoginBrandPanel* _brand = nullptr;
    LoginPinPanel* _pinPanel = nullptr;
    QPointer<AppDialog> _supportDialog;
};

}  // namespace pos
