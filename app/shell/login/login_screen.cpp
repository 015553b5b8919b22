/*
 * Turns key presses into a sign-in request and redraws the lock screen from the controller's
 * state. Keyboard and keypad digits meet in handleKeypad, which fills _pin and arms the
 * auto-submit timer; that timer, Enter and the unlock button lead to submit, which asks the
 * controller. refresh builds a view model from the controller and _pin, gives it to both panels
 * and re-arms the lock countdown. Both panels sit in a card that rebuildCard replaces when the
 * size crosses the wide limit, so pointers to them last no longer than the card.
 */
#include "shell/login/login_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "auth/pin_auth_service.h"
#include "core_domain/text.h"
#include "design_system/components/section_card.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/theme/theme_scope.h"
#include "providers/demo_pos_controller.h"
#include "shell/login/support_login_dialog.h"
#include "shell/operator_access.h"

namespace pos {

namespace {

// Compared as a prefix, so it has to match the controller's wording. It contains "operator", which
// is why safeLoginMessage tests it ahead of the word filter.
constexpr std::string_view kDuplicatePinMessage = "PIN is assigned to more than one active operator";
// The controller's answers to a PIN while sign-in is locked; they go stale as the lock runs down and ends.
constexpr std::string_view kLockMessage = "Too many PIN attempts.";
// Begins with kLockMessage, so statusRowMessage tests the shorter text first and uses this one to
// tell a countdown from other lock messages.
constexpr std::string_view kLockCountdown = "Too many PIN attempts. Try again in ";
const QString kPrompt = QStringLiteral("Enter your 4-digit staff PIN.");

// Part seconds are cut off, not rounded: 125.9 s gives "2m 5s." scheduleLockTick relies on that
// when it works out the next change.
QString lockText(std::chrono::microseconds remaining) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
    return QStringLiteral("%1m %2s.").arg(seconds / 60).arg(seconds % 60);
}

}  // namespace

QString safeLoginMessage(std::string_view message) {
    // Its own words tell staff what to do (an admin resets one PIN); hiding it would leave them stuck.
    if (text::startsWith(message, kDuplicatePinMessage)) return QString::fromUtf8(message.data(), message.size());
    // Only the copy used for the search is lowered; a message that passes is shown with its own
    // capitals.
    const std::string lower = text::asciiLower(message);
    for (std::string_view word : {"tenant", "operator", "saas", "api", "endpoint"}) {
        if (lower.find(word) != std::string::npos) return QStringLiteral("Use your staff PIN to unlock this register.");
    }
    return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

LoginScreen::LoginScreen(DemoPosController& controller, QWidget* parent) : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("pin_login"));
    setAccessibleName(QStringLiteral("Unlock register"));
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = plainScrollArea(this, true);
    // The screen itself takes the keyboard, since keyPressEvent reads the PIN; the scroll area
    // must not draw focus away from it.
    _scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(_scroll);
    // Needs _scroll in place. The size is not final yet, so showEvent and resizeEvent test the
    // layout again.
    rebuildCard();
}

LoginScreen::~LoginScreen() {
    // Both timer callbacks capture this, so they are stopped before anything they use is torn
    // down.
    _autoSubmit.cancel();
    _lockTick.cancel();
    // The typed digits do not outlive the screen.
    clearPin();
}

void LoginScreen::clearPin() {
    _pin.fill(QChar(u'0'));
    _pin.clear();
}

void LoginScreen::rebuildCard() {
    // The 40 is the host layout's 20 px margin on both sides, so a 900 px wide screen just reaches
    // the 860 limit. resizeEvent and showEvent repeat this test and must stay the same as it, or
    // they would rebuild the card for no change or miss one.
    const int available = width() - 40;
    _wide = available >= kWideFromCardWidth && window()->height() >= kWideFromWindowHeight;
    auto* host = new QWidget;
    auto* centre = new QVBoxLayout(host);
    centre->setContentsMargins(20, 20, 20, 20);
    centre->addStretch(1);
    auto* card = new SectionCard;
    card->setInsets(QMargins(0, 0, 0, 0));
    card->setMaximumWidth(1040);
    auto* content = new QWidget;
    _brand = new LoginBrandPanel(!_wide, content);
    _pinPanel = new LoginPinPanel({.keyPressed = [this](const QString& key) { handleKeypad(key); },
                                   .submit = [this] { submit(); },
                                   .openSupportLogin = [this] { openSupportLogin(); }},
                                  content);
    if (_wide) {
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(_brand, 5, Qt::AlignTop);
        row->addWidget(new Divider(content, Qt::Vertical));
        row->addWidget(_pinPanel, 4, Qt::AlignTop);
    } else {
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(_brand);
        column->addWidget(new Divider(content));
        column->addWidget(_pinPanel);
    }
    card->setChild(content);
    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    // takeWidget hands the old host back to the caller, so deleting it removes the previous card
    // and its panels. On the first build it returns null, which delete accepts. _brand and
    // _pinPanel already point at the new panels here.
    delete _scroll->takeWidget();
    _scroll->setWidget(host);
    _card = card;
    // Set once both panels exist; until then refresh returns at once, because it would reach
    // through null pointers.
    _built = true;
    refresh();
    keepKeypadInView();
}

void LoginScreen::keepKeypadInView() {
    // On a short window the stacked card runs past the bottom. The keypad and "Unlock register" are what the
    // cashier needs, so they are scrolled into view, after layout, rather than the top of the shop's panel.
    QPointer<LoginScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->_pinPanel) self->_scroll->ensureWidgetVisible(self->_pinPanel->unlockButton(), 0, 16);
    });
}

LoginViewModel LoginScreen::model() {
    LoginViewModel m;
    const QString pin = _pin.trimmed();
    m.storeName = QString::fromStdString(_controller.storeProfile().name);
    m.scopeLabel = QString::fromStdString(_controller.tenantLoginScopeLabel());
    m.digits = static_cast<int>(pin.size());
    m.submitting = _submitting;
    // Asked whatever has been typed: the status row and the countdown follow the lock too.
    const PinAuthAttemptStatus status = pinAuthStatus(_controller);
    m.locked = !status.allowed;
    if (m.locked) {
        // Set only while locked; an empty value is what tells scheduleLockTick to stop. A lock
        // with no time reported counts as zero, which shows "0m 0s." and leads to another look 1
        // ms later.
        m.lockRemaining =
            status.remainingLockDuration(_controller.clock()).value_or(std::chrono::microseconds(0));
        m.lockText = lockText(*m.lockRemaining);
    }
    m.statusLine = m.locked ? QStringLiteral("PIN temporarily locked. Try again in ") + m.lockText : kPrompt;
    const int attemptsLeft = m.locked ? 0 : pinAttemptsBeforeLock(_controller);
    // Fewer tries than the maximum means a failure has been counted. During a lock this stays
    // false, so the lock texts are not mixed with the tries hint.
    m.refused = !m.locked && attemptsLeft < PinAuthService::kMaxFailedAttempts;
    m.controllerMessage = statusRowMessage(m, attemptsLeft);
    return m;
}

QString LoginScreen::statusRowMessage(const LoginViewModel& m, int attemptsLeft) const {
    const std::string& message = _controller.statusMessage();
    if (text::startsWith(message, kLockMessage)) {
        // The controller still holds its old lock message after the lock has ended, so the
        // ordinary prompt takes its place.
        if (!m.locked) return kPrompt;
        if (!text::startsWith(message, kLockCountdown)) return safeLoginMessage(message);
        // The time inside the controller's message was fixed when it was written; the live
        // remaining time replaces it.
        return QString::fromUtf8(kLockCountdown.data(), static_cast<qsizetype>(kLockCountdown.size())) + m.lockText;
    }
    if (!m.refused) return safeLoginMessage(message);
    const QString shown = safeLoginMessage(message).trimmed();
    const QString tries =
        attemptsLeft == 1 ? QStringLiteral("1 attempt") : QStringLiteral("%1 attempts").arg(attemptsLeft);
    const QString hint =
        QStringLiteral("%1 left before a %2-minute lock.").arg(tries).arg(PinAuthService::kLockSeconds / 60);
    return shown.isEmpty() ? hint : shown + u' ' + hint;
}

void LoginScreen::scheduleLockTick(const LoginViewModel& m) {
    if (!m.lockRemaining) {
        _lockTick.cancel();
        return;
    }
    // Due when the whole seconds shown drop by one (or the lock ends).
    const auto microsIntoSecond = m.lockRemaining->count() % 1'000'000;
    // With 61.25 s left the screen shows "1m 1s."; 250,000 microseconds into the second give 251
    // ms, after which 60.999 s shows "1m 0s." The extra millisecond makes up for the division's
    // cut, so the timer does not fire just before the change.
    const int delayMs = static_cast<int>(microsIntoSecond / 1000) + 1;
    _lockTick.start(std::min(delayMs, 1000), [this] { refresh(); });
}

void LoginScreen::refresh() {
    if (!_built) return;
    LoginViewModel m = model();
    // During a submit the digits stay, since submit itself decides what becomes of them when the
    // answer arrives.
    if (m.locked && !_pin.isEmpty() && !_submitting) {
        // Digits held into a lock could only be submitted by hand after it; the entry starts afresh instead.
        _autoSubmit.cancel();
        clearPin();
        // The first model still counted the digits that were just cleared.
        m = model();
    }
    _brand->refresh(m);
    _pinPanel->refresh(m);
    scheduleLockTick(m);
}

// Editing keys cancel a pending auto-submit, so a PIN being corrected is not sent. A digit that is
// not accepted returns early, without touching the timer, the focus or the panels.
void LoginScreen::handleKeypad(const QString& key) {
    if (key == "C") {
        _autoSubmit.cancel();
        clearPin();
    } else if (key == "<") {
        _autoSubmit.cancel();
        if (!_pin.isEmpty()) _pin.chop(1);
    } else {
        // While PIN sign-in is locked no attempt can be made: a digit is not kept (the lock texts say why).
        if (_pin.size() >= 4 || _submitting || !pinAuthStatus(_controller).allowed) return;
        _pin += key;
        scheduleAutoSubmit(_pin.trimmed());
    }
    restoreFocus();
    refresh();
}

void LoginScreen::scheduleAutoSubmit(const QString& pin) {
    _autoSubmit.cancel();
    if (pin.size() != 4) return;
    // The PIN is captured as it was when the timer started and compared again on firing. A lock
    // may also have begun during the delay; refresh then drops the digits and shows it.
    _autoSubmit.start(kAutoSubmitMs, [this, pin] {
        if (_submitting || _pin.trimmed() != pin) return;
        if (pinAuthStatus(_controller).allowed) {
            submit();
        } else {
            refresh();
        }
    });
}

void LoginScreen::submit() {
    const QString pin = _pin.trimmed();
    if (_submitting || pin.size() != 4) return;
    // Enter or the button can come within the auto-submit delay; cancelling keeps the same PIN
    // from being sent a second time.
    _autoSubmit.cancel();
    // Set before refresh so that the panels draw the busy state and a nested call to submit
    // returns.
    _submitting = true;
    refresh();
    QPointer<LoginScreen> self(this);
    const bool signedIn = authenticateByPin(_controller, pin.toStdString());
    // The answer's notification may have replaced this screen already.
    if (!self) return;
    _submitting = false;
    if (!signedIn) clearPin();
    refresh();
}

void LoginScreen::openSupportLogin() {
    // The entry is dropped and focus released before the dialog opens, so no half-typed PIN is
    // waiting behind it.
    _autoSubmit.cancel();
    clearPin();
    if (QWidget* focus = focusWidget()) focus->clearFocus();
    clearFocus();
    refresh();
    _supportDialog = openSupportLoginDialog(this, _controller);
    connect(_supportDialog, &QDialog::finished, this, [this] {
        // The closed dialog may linger until its deletion; it no longer holds the keyboard.
        _supportDialog.clear();
        if (!isAuthenticated(_controller)) restoreFocus();
    });
}

void LoginScreen::restoreFocus() {
    QPointer<LoginScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        // Checked when the event loop gets here, not when the call was made: the support dialog
        // may have opened or the screen been hidden in between.
        if (self && self->isVisible() && !self->hasFocus() && !self->_supportDialog)
            self->setFocus(Qt::OtherFocusReason);
    });
}

void LoginScreen::keyPressEvent(QKeyEvent* event) {
    // A digit held down would otherwise fill all four places.
    if (event->isAutoRepeat()) return;
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (_pin.size() == 4) submit();
        return;
    }
    if (key == Qt::Key_Backspace) return handleKeypad(QStringLiteral("<"));
    if (key == Qt::Key_Delete || key == Qt::Key_Escape) return handleKeypad(QStringLiteral("C"));
    const QString text = event->text();
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9') return handleKeypad(text);
    QWidget::keyPressEvent(event);
}

void LoginScreen::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QPainter p(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, color(c.canvas));
    gradient.setColorAt(1, color(c.background));
    p.fillRect(rect(), gradient);
}

void LoginScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() - 40 >= kWideFromCardWidth && window()->height() >= kWideFromWindowHeight;
    if (wide != _wide) {
        // rebuildCard ends by scrolling the keypad into view itself, so the other branch does it
        // only when the card is kept.
        rebuildCard();
    } else {
        keepKeypadInView();
    }
}

void LoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const bool wide = width() - 40 >= kWideFromCardWidth && window()->height() >= kWideFromWindowHeight;
    if (wide != _wide) rebuildCard();
    keepKeypadInView();
    restoreFocus();
}

}  // namespace pos
