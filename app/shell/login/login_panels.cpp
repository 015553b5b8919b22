/*
 * Builds the two halves of the login card and the small painted widgets they use. The constructors
 * create the widgets once and leave the changing texts empty; refresh() then fills them from a
 * LoginViewModel, so it has to run before the panels show anything useful. Input goes the other
 * way: a tapped key or button only calls its callback in Actions, and the panel itself looks no
 * different until the next refresh(). Colours are mostly passed as theme tokens or functions
 * rather than fixed values. Child widgets belong to their Qt parents, and the stored pointers do
 * not own them.
 */
#include "shell/login/login_panels.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "design_system/components/status_badge.h"
#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/painting.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/theme_scope.h"
#include "platform/host_platform.h"
#include "shell/nelbar_branding.h"

namespace pos {

namespace {

// Listed in reading order for a grid three columns wide. Each string is also the key's identity:
// it ends the object name, is passed to keyPressed, and "C" and "<" are compared literally when
// painting and enabling keys, so a changed string has to change there too.
const QStringList kKeys = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "C", "0", "<"};

// Takes the tone as a function, not a value, so a tile can change its colours with the state that
// the function reads, while fixed tiles pass a lambda returning a constant. The icon measure is
// half the tile: a size of 40 gives 20.
IconTile* toneTile(AppIcon icon, std::function<StatusTone()> tone, int size, QWidget* parent) {
    return new IconTile(
        icon, size, 8, size / 2,
        [tone = std::move(tone)](const QWidget* self) {
            const StatusPalette p = StatusPalette::fromTheme(self, tone());
            return IconTile::Look{color(p.background), withOpacity(p.border, 0.45), color(p.foreground)};
        },
        parent);
}

// Makes the text labels of both panels. A weight of 0 means that the role keeps its own weight.
// The colour is a pointer to a member of AppSemanticColors, so the label is told which token to
// use and not one finished colour.
ElidedLabel* styledText(const QString& value, TextRole role, int weight, QRgb AppSemanticColors::*token, int lines,
                        QWidget* parent) {
    auto* label = new ElidedLabel(value, role, parent);
    if (weight > 0) label->setRole(role, weight);
    label->setColorToken(token);
    label->setMaxLines(lines);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Only a label that may wrap asks the layout for a height that depends on its width; a
    // one-line label has the same height at any width.
    policy.setHeightForWidth(lines > 1);
    label->setSizePolicy(policy);
    return label;
}

// The fill is a pointer to a member as well: it is applied to the colours of the widget passed in,
// so one helper serves both surface and surfaceMuted boxes under whatever theme that widget has.
SurfaceBox* box(QRgb AppSemanticColors::*fill, QWidget* parent) {
    return new SurfaceBox(
        [fill](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            return BoxStyle{color(c.*fill), color(c.stroke), 9, {}, 0, 0};
        },
        parent);
}

QWidget* assuranceTile(AppIcon icon, const QString& title, const QString& subtitle, QWidget* parent) {
    auto* tile = box(&AppSemanticColors::surfaceMuted, parent);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(toneTile(
                       icon, [] { return StatusTone::info; }, 32, tile),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(styledText(title, TextRole::labelLarge, 900, &AppSemanticColors::ink, 1, tile));
    texts->addWidget(styledText(subtitle, TextRole::bodySmall, 0, &AppSemanticColors::inkMuted, 2, tile));
    row->addLayout(texts, 1);
    // Gives the tile one name that joins both texts, such as "Staff PIN, No shared login".
    tile->setAccessibleName(title + QStringLiteral(", ") + subtitle);
    return tile;
}

}  // namespace

// --- LoginKeypadButton ----------------------------------------------------------------------------------------------

LoginKeypadButton::LoginKeypadButton(const QString& key, QWidget* parent) : QAbstractButton(parent), _key(key) {
    setObjectName(QStringLiteral("key_") + key);
    // The screen keeps the keyboard; a tapped key must not take it away.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(54, 54);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Fixes the height after the minimum size is set, so a key can grow wider with its grid column
    // but stays 54 high.
    setFixedHeight(54);
    // A screen reader would get little from "C" or "<", so these two are named by their action,
    // and the same word becomes their tooltip. Digits are spoken as they are and get no tooltip.
    const QString spoken = key == "C" ? QStringLiteral("Clear") : key == "<" ? QStringLiteral("Backspace") : key;
    setAccessibleName(spoken);
    if (key == "C" || key == "<") setToolTip(spoken);
}

void LoginKeypadButton::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity stays on the painter for everything drawn below, so a disabled key fades as a
    // whole: box, border and label or icon.
    if (!isEnabled()) p.setOpacity(0.45);
    const bool pressed = isDown();
    paintBox(p, rect(), color(pressed ? c.surfaceMuted : c.surface), color(underMouse() ? c.strokeStrong : c.stroke),
             10);
    // Backspace is drawn as a 24 by 24 icon centred in the key. The return keeps the literal "<"
    // from being drawn over it.
    if (_key == "<") {
        paintIcon(p, QRectF(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24), AppIcon::backspace, color(c.inkSoft));
        return;
    }
    p.setFont(AppTypography::font(TextRole::titleLarge, _key == "C" ? 800 : 900, _key == "C" ? 20 : 24));
    p.setPen(color(_key == "C" ? c.danger : c.ink));
    p.drawText(rect(), Qt::AlignCenter, _key);
}

// --- PinDot ---------------------------------------------------------------------------------------------------------

PinDot::PinDot(QWidget* parent) : QWidget(parent) { setFixedSize(22, 22); }

// Stores both flags and schedules a repaint; without update() the dot would keep its old look
// until something else caused one.
void PinDot::set(bool filled, bool locked) {
    _filled = filled;
    _locked = locked;
    update();
}

void PinDot::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    const QColor dot = color(_locked ? c.danger : c.primary);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Converted to QRectF first because QRect::center() works in whole pixels: for this 22 by 22
    // widget it would give (10, 10), while the true centre is (11, 11). With a radius of 11 the
    // filled dot would otherwise be cut off at the top and left.
    const QPointF centre = QRectF(rect()).center();
    if (_filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(centre, 11, 11);
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 3, 3);
        return;
    }
    // The pen is centred on the outline, so a radius of 7 with a 2 wide pen reaches 8 from the
    // centre. An empty dot is therefore 16 across, against 22 for a filled one.
    p.setPen(QPen(dot, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(centre, 7, 7);
}

// --- LoginBrandPanel ------------------------------------------------------------------------------------------------

LoginBrandPanel::LoginBrandPanel(bool compact, QWidget* parent) : QWidget(parent), _compact(compact) {
    setObjectName(QStringLiteral("loginBrandPanel"));
    if (!compact) setMinimumHeight(560);
    auto* column = new QVBoxLayout(this);
    const int pad = compact ? 18 : 30;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(compact ? 12 : 18);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* tile = box(&AppSemanticColors::surface, this);
    const int tilePad = compact ? 8 : 10;
    // With the padding taken off both sides, the brand mark has 42 by 32 left in the compact tile
    // and 68 by 48 in the large one.
    tile->setFixedSize(compact ? QSize(58, 48) : QSize(88, 68));
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(tilePad, tilePad, tilePad, tilePad);
    tileLayout->addWidget(new NelbarBrandMark(std::nullopt, std::nullopt, compact, tile));
    header->addWidget(tile, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(
        styledText(QStringLiteral("Nelbar POS"), TextRole::labelSmall, 900, &AppSemanticColors::inkMuted, 1, this));
    _store = styledText(QString(), compact ? TextRole::titleLarge : TextRole::headlineSmall, 900,
                        &AppSemanticColors::ink, compact ? 2 : 4, this);
    names->addWidget(_store);
    header->addLayout(names, 1);
    column->addLayout(header);

    auto* badges = new QHBoxLayout;
    badges->setSpacing(8);
    badges->addWidget(new StatusBadge(QStringLiteral("Business workspace"), StatusTone::info, AppIcon::store, this));
    badges->addWidget(new StatusBadge(QStringLiteral("Register station"), StatusTone::neutral, AppIcon::desktop, this));
    badges->addStretch(1);
    column->addLayout(badges);

    auto* status = box(&AppSemanticColors::surfaceMuted, this);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(14, 12, 14, 12);
    statusRow->setSpacing(12);
    // The tone is worked out from the tile's own icon: warning gives danger, anything else gives
    // success. refresh() therefore only has to set the icon. The null test covers a call made
    // while the tile is still being constructed, before _statusTile has been assigned.
    _statusTile = toneTile(
        AppIcon::shield,
        [this] {
            return _statusTile && _statusTile->icon() == AppIcon::warning ? StatusTone::danger : StatusTone::success;
        },
        40, status);
    statusRow->addWidget(_statusTile, 0, Qt::AlignTop);
    auto* statusTexts = new QVBoxLayout;
    statusTexts->setSpacing(4);
    _statusTitle = styledText(QString(), TextRole::titleSmall, 900, &AppSemanticColors::ink, 1, status);
    _statusLine = styledText(QString(), TextRole::bodyMedium, 0, &AppSemanticColors::inkMuted, compact ? 4 : 6, status);
    statusTexts->addWidget(_statusTitle);
    statusTexts->addWidget(_statusLine);
    statusRow->addLayout(statusTexts, 1);
    column->addWidget(status);

    if (!compact) {
        _scopeCard = box(&AppSemanticColors::surface, this);
        _scopeCard->setObjectName(QStringLiteral("loginScopeCard"));
        auto* scopeRow = new QHBoxLayout(_scopeCard);
        scopeRow->setContentsMargins(14, 12, 14, 12);
        scopeRow->setSpacing(12);
        scopeRow->addWidget(toneTile(
                                AppIcon::lock, [] { return StatusTone::neutral; }, 36, _scopeCard),
                            0, Qt::AlignTop);
        auto* scopeTexts = new QVBoxLayout;
        scopeTexts->setSpacing(2);
        scopeTexts->addWidget(
            styledText(QStringLiteral("PIN use"), TextRole::labelLarge, 900, &AppSemanticColors::ink, 1, _scopeCard));
        _scope = styledText(QString(), TextRole::bodySmall, 0, &AppSemanticColors::inkMuted, 3, _scopeCard);
        scopeTexts->addWidget(_scope);
        scopeRow->addLayout(scopeTexts, 1);
        column->addWidget(_scopeCard);

        _assurances = new QWidget(this);
        _assurances->setObjectName(QStringLiteral("loginAssurances"));
        auto* tiles = new QHBoxLayout(_assurances);
        tiles->setContentsMargins(0, 0, 0, 0);
        tiles->setSpacing(12);
        tiles->addWidget(
            assuranceTile(AppIcon::person, QStringLiteral("Staff PIN"), QStringLiteral("No shared login"), _assurances),
            1);
        tiles->addWidget(assuranceTile(AppIcon::receipt, QStringLiteral("Sales trail"),
                                       QStringLiteral("Linked to staff"), _assurances),
                         1);
        column->addWidget(_assurances);
    }
    // Takes up the spare height, so the cards stay together at the top when the panel is taller
    // than its content.
    column->addStretch(1);
}

QString LoginBrandPanel::statusTitle() const { return _statusTitle->text(); }
QString LoginBrandPanel::statusLine() const { return _statusLine->text(); }

void LoginBrandPanel::refresh(const LoginViewModel& model) {
    _store->setText(model.storeName);
    _statusTile->setIcon(model.locked ? AppIcon::warning : AppIcon::shield);
    // The tone depends on the icon, so the tile is repainted after the icon is set to bring its
    // colours in line.
    _statusTile->update();
    _statusTitle->setText(model.locked ? QStringLiteral("Login paused") : QStringLiteral("Secure register access"));
    _statusLine->setText(model.statusLine);
    _statusLine->setRole(TextRole::bodyMedium, model.locked ? 800 : 0);
    _statusLine->setColorToken(model.locked ? &AppSemanticColors::danger : &AppSemanticColors::inkMuted);
    // Null in the compact form, which has no scope card.
    if (_scope) _scope->setText(model.scopeLabel);
}

// --- LoginPinPanel --------------------------------------------------------------------------------------------------

LoginPinPanel::LoginPinPanel(Actions actions, QWidget* parent) : QWidget(parent), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("loginPinPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(toneTile(
                          AppIcon::lockOpen, [] { return StatusTone::info; }, 40, this),
                      0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        styledText(QStringLiteral("Unlock register"), TextRole::titleLarge, 900, &AppSemanticColors::ink, 1, this));
    _subtitle = styledText(QString(), TextRole::bodyMedium, 0, &AppSemanticColors::inkMuted, 2, this);
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto* pinBox = box(&AppSemanticColors::surfaceMuted, this);
    pinBox->setObjectName(QStringLiteral("loginPinBox"));
    auto* pinColumn = new QVBoxLayout(pinBox);
    pinColumn->setContentsMargins(12, 14, 12, 12);
    pinColumn->setSpacing(8);
    auto* dots = new QHBoxLayout;
    dots->setSpacing(12);
    dots->addStretch(1);
    // The PIN length of four is written out in several places: this loop, the prompt and the "%1/4
    // digits" text in refresh(), and the test that enables the unlock button. They have to change
    // together.
    for (int i = 0; i < 4; ++i) {
        auto* dot = new PinDot(pinBox);
        _dots << dot;
        dots->addWidget(dot);
    }
    dots->addStretch(1);
    pinColumn->addLayout(dots);
    _digits = styledText(QString(), TextRole::labelMedium, 800, &AppSemanticColors::inkMuted, 1, pinBox);
    _digits->setAlignment(Qt::AlignCenter);
    pinColumn->addWidget(_digits);
    column->addWidget(pinBox);

    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    for (int i = 0; i < kKeys.size(); ++i) {
        auto* key = new LoginKeypadButton(kKeys[i], this);
        // The key text is captured by value because the lambda runs long after this loop has
        // ended. The callback may be empty, in which case a tap does nothing.
        connect(key, &QAbstractButton::clicked, this, [this, k = kKeys[i]] {
            if (_actions.keyPressed) _actions.keyPressed(k);
        });
        _keys << key;
        // Fills the grid row by row: index 5, the "6", lands in row 1, column 2, and the last
        // three, "C", "0" and "<", form row 3.
        grid->addWidget(key, i / 3, i % 3);
    }
    column->addLayout(grid);

    auto* status = new QHBoxLayout;
    status->setSpacing(10);
    _statusIcon = new IconTile(
        AppIcon::shield, 28, 7, 16,
        [this](const QWidget* self) {
            const AppIcon icon = _statusIcon ? _statusIcon->icon() : AppIcon::shield;
            const StatusTone tone = icon == AppIcon::lock || icon == AppIcon::error ? StatusTone::danger
                                    : icon == AppIcon::hourglass                    ? StatusTone::info
                                                                                    : StatusTone::success;
            const StatusPalette p = StatusPalette::fromTheme(self, tone);
            return IconTile::Look{color(p.background), Qt::transparent, color(p.foreground)};
        },
        this);
    _status = styledText(QString(), TextRole::bodySmall, 700, &AppSemanticColors::inkSoft, 2, this);
    status->addWidget(_statusIcon, 0, Qt::AlignTop);
    status->addWidget(_status, 1);
    column->addLayout(status);

    _unlock = new QPushButton(QStringLiteral("Unlock register"), this);
    _unlock->setObjectName(QStringLiteral("unlockRegister"));
    setButtonVariant(_unlock, ButtonVariant::filled);
    _unlock->setMinimumHeight(56);
    _unlock->setAccessibleName(QStringLiteral("Unlock register"));
    connect(_unlock, &QPushButton::clicked, this, [this] {
        if (_actions.submit) _actions.submit();
    });
    column->addWidget(_unlock);

    _support = new QPushButton(QStringLiteral("Nelbar Support Login"), this);
    _support->setObjectName(QStringLiteral("supportLogin"));
    setButtonVariant(_support, ButtonVariant::outlined);
    _support->setMinimumHeight(48);
    _support->setAccessibleName(QStringLiteral("Nelbar Support Login"));
    connect(_support, &QPushButton::clicked, this, [this] {
        if (_actions.openSupportLogin) _actions.openSupportLogin();
    });
    column->addWidget(_support);

    // The platform name is passed as data and length together, so the conversion does not depend
    // on a terminating null.
    auto* note = styledText(QStringLiteral("For authorised Nelbar support only. A third-party viewer can reach this %1 "
                                           "computer, but it does not authenticate Nelbar POS/Hotel.")
                                .arg(QString::fromUtf8(platform::hostPlatformName().data(),
                                                       static_cast<qsizetype>(platform::hostPlatformName().size()))),
                            TextRole::bodySmall, 0, &AppSemanticColors::inkMuted, 3, this);
    note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(note);
    column->addStretch(1);
}

QString LoginPinPanel::subtitle() const { return _subtitle->text(); }
QString LoginPinPanel::digitsText() const { return _digits->text(); }
QString LoginPinPanel::statusText() const { return _status->text(); }

// Finds a key by its text, for example "7" or "<", and returns null when the keypad has no such
// key, so the result needs a test before use.
LoginKeypadButton* LoginPinPanel::key(const QString& key) const {
    for (LoginKeypadButton* button : _keys) {
        if (button->key() == key) return button;
    }
    return nullptr;
}

// Brings every changing part of the panel in line with the model. It keeps nothing from the
// previous call, so it can be repeated at will, for instance while the lock time counts down.
void LoginPinPanel::refresh(const LoginViewModel& model) {
    // lockText brings its own full stop: "4m 5s." gives "Too many attempts. Try again in 4m 5s."
    _subtitle->setText(model.locked ? QStringLiteral("Too many attempts. Try again in ") + model.lockText
                                    : QStringLiteral("Your PIN identifies you."));
    // With two digits entered, dots 0 and 1 are filled and 2 and 3 stay empty. The lock flag goes
    // to all four, so empty rings turn red as well.
    for (int i = 0; i < _dots.size(); ++i) _dots[i]->set(i < model.digits, model.locked);
    _digits->setText(model.digits == 0 ? QStringLiteral("Enter 4-digit PIN")
                                       : QStringLiteral("%1/4 digits").arg(model.digits));
    _digits->setColorToken(model.locked ? &AppSemanticColors::danger : &AppSemanticColors::inkMuted);
    for (LoginKeypadButton* key : _keys) {
        const bool digit = key->key() != "C" && key->key() != "<";
        // A lock disables only the digits; Clear and Backspace stay enabled.
        key->setEnabled(!digit || !model.locked);
    }
    // The order sets the priority: a running check hides a lock, and a lock hides an earlier
    // refusal. The status text and its colour below put the running check first too, so icon and
    // text agree.
    _statusIcon->setIcon(model.submitting ? AppIcon::hourglass
                         : model.locked   ? AppIcon::lock
                         : model.refused  ? AppIcon::error
                                          : AppIcon::shield);
    _statusIcon->update();
    _status->setText(model.submitting ? QStringLiteral("Checking...") : model.controllerMessage);
    // While a PIN is being checked the row is not red, even if earlier tries were refused; the
    // warning colour can return once submitting is false again.
    const bool warns = !model.submitting && (model.locked || model.refused);
    _status->setColorToken(warns ? &AppSemanticColors::danger : &AppSemanticColors::inkSoft);
    // Needs a full PIN, no lock and no check in progress, so a second click cannot submit again
    // once the model shows the first as submitting.
    _unlock->setEnabled(!model.locked && !model.submitting && model.digits == 4);
    // The icon is made with a finished colour, not a token, so it is built again on each refresh
    // to follow the current theme.
    _unlock->setIcon(appIcon(AppIcon::lockOpen, onPrimary(appColors(this)), 20));
    // Does not depend on the lock: support can still sign in while PIN entry is paused, and only a
    // running check disables the button.
    _support->setEnabled(!model.submitting);
    _support->setIcon(appIcon(AppIcon::supportAgent, color(appColors(this).primary), 20));
}

}  // namespace pos
