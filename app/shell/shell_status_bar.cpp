/*
 * Builds the tools at the end of the page header: a theme menu, a system status button and an
 * update check. ShellStatusBar::refresh reads the sync and backup state from the controller, turns
 * it into two marks and a tooltip for the status button, and lets the theme button update itself.
 * The update button follows the updater's change signal instead and needs no call from the bar.
 * Theme choices and update checks report their outcome in a snack bar, after clearing earlier
 * messages so that these do not queue up in front of it.
 */
#include "shell/shell_status_bar.h"

#include <qcoro/qcorotask.h>

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "core_domain/entities/system_settings.h"
#include "core_domain/text.h"
#include "design_system/components/snack_bar.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/painting.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/demo_pos_controller.h"
#include "providers/protection/protection.h"
#include "providers/updater/app_updater_service.h"
#include "shell/operator_access.h"
#include "shell/shell_navigation.h"
#include "shell/system_status_dialog.h"

namespace pos {

// --- StatusToolButton -----------------------------------------------------------------------------------------------

StatusToolButton::StatusToolButton(AppIcon icon, QRgb AppSemanticColors::*fill, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _fill(fill) {
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void StatusToolButton::setGlyph(AppIcon icon) {
    _icon = icon;
    update();
}

void StatusToolButton::setSpinning(bool spinning) {
    // Made on first use, so a button that never spins carries no spinner. It is 17 px in a 36 px
    // button, and the whole-number division puts it at 9, with 10 px left on the far side.
    if (spinning && !_spinner) {
        _spinner = new ProgressSpinner([](const QWidget* self) { return color(appColors(self).primary); }, 2.4, this);
        _spinner->setGeometry((width() - 17) / 2, (height() - 17) / 2, 17, 17);
    }
    if (_spinner) _spinner->setVisible(spinning);
    update();
}

// Asks isHidden and not isVisible, so the answer is right even while the button itself is not on
// screen.
bool StatusToolButton::isSpinning() const { return _spinner && !_spinner->isHidden(); }

void StatusToolButton::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.55);
    // The fill is a pointer to a member of the colour set, looked up at each paint, so the button
    // takes the new colour after a theme change.
    paintBox(p, rect(), color(c.*_fill), color(hasFocus() || underMouse() ? c.strokeStrong : c.stroke), 7);
    // The spinner is a child widget that paints itself in the same place, so the icon is left out
    // beneath it.
    if (isSpinning()) return;
    paintIcon(p, QRectF((width() - 18) / 2.0, (height() - 18) / 2.0, 18, 18), _icon, color(c.inkMuted));
}

// --- ThemeShortcutButton --------------------------------------------------------------------------------------------

ThemeShortcutButton::ThemeShortcutButton(DemoPosController& controller, QWidget* parent)
    : StatusToolButton(AppIcon::palette, &AppSemanticColors::surface, parent), _controller(controller) {
    setObjectName(QStringLiteral("themeShortcut"));
    setAccessibleName(QStringLiteral("Theme shortcut"));
    _menu = new QMenu(this);
    _menu->setObjectName(QStringLiteral("themeMenu"));
    auto* group = new QActionGroup(_menu);
    group->setExclusive(true);
    for (std::string_view key : SystemSettings::kThemeModes) {
        // The label is used without a check, so each key in kThemeModes must have one in
        // themeModeLabel.
        const QString label = QString::fromUtf8(SystemSettings::themeModeLabel(key)->data(),
                                                static_cast<qsizetype>(SystemSettings::themeModeLabel(key)->size()));
        QAction* action = _menu->addAction(label);
        action->setCheckable(true);
        // The action carries the key, so choose() does not depend on the wording of the label.
        action->setData(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
        group->addAction(action);
        // `triggered` comes from a user's choice and not from setChecked, so the ticks set in
        // refresh() do not change the theme.
        connect(action, &QAction::triggered, this, [this, action] { choose(action->data().toString()); });
    }
    connect(this, &QAbstractButton::clicked, this, &ThemeShortcutButton::openMenu);
    refresh();
}

// Trimmed and put in lower case so that the stored value can be compared with the menu's keys: a
// stored " Dark " is read as "dark".
QString ThemeShortcutButton::currentKey() const {
    return QString::fromStdString(text::asciiLower(text::trim(_controller.backOffice().systemSettings().themeMode)));
}

QString ThemeShortcutButton::currentLabel() const {
    const std::string key = currentKey().toStdString();
    if (const auto label = SystemSettings::themeModeLabel(key)) {
        return QString::fromUtf8(label->data(), static_cast<qsizetype>(label->size()));
    }
    // A stored mode that the table does not know still gets a name, taken from the back office.
    return QString::fromStdString(_controller.backOffice().themeLabel());
}

void ThemeShortcutButton::refresh() {
    // The theme is a shop-wide setting: only those who may change settings are offered it.
    setVisible(operatorHasPermission(_controller, StaffPermission::settings));
    setToolTip(QStringLiteral("Theme shortcut \u2022 ") + currentLabel());
    const QString key = currentKey();
    for (QAction* action : _menu->actions()) action->setChecked(action->data().toString() == key);
}

void ThemeShortcutButton::openMenu() {
    // Qt ticks an entry as it is clicked, even if choose() is then refused. Refreshing before the
    // menu opens puts the tick back on the stored theme.
    refresh();
    // popup() returns at once and does not wait for a choice; that arrives through `triggered`.
    // The menu opens 6 px below the button, at y = 42 for its height of 36.
    _menu->popup(mapToGlobal(QPoint(0, height() + 6)));
}

void ThemeShortcutButton::choose(const QString& key) {
    // The update call takes language and theme together, so the present language is passed along
    // to leave it as it is.
    const std::string language = _controller.backOffice().systemSettings().languageCode;
    // The button may be gone when the update returns, so this guard is tested before a member is
    // touched again.
    QPointer<ThemeShortcutButton> self(this);
    const bool changed = _controller.backOffice().updateLanguageTheme(language, key.toStdString());
    if (!self) return;
    SnackBar::clearAll(this);
    if (!changed) {
        // Refused (another command running, or the right was taken meanwhile): the reason, not silence.
        SnackBar::show(this, QString::fromStdString(_controller.statusMessage()), 4000);
        return;
    }
    const auto label = SystemSettings::themeModeLabel(key.toStdString());
    SnackBar::show(this,
                   QStringLiteral("Theme changed to %1.")
                       .arg(label ? QString::fromUtf8(label->data(), static_cast<qsizetype>(label->size())) : key),
                   2000);
    refresh();
}

// --- SystemStatusButton ---------------------------------------------------------------------------------------------

SystemStatusButton::SystemStatusButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("systemStatus"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(36);
    // Gives the button its first tooltip, accessible name and width, which otherwise come with the
    // first refresh.
    setMarks(false, false);
}

// `critical` colours the button only together with `attention`, because paintEvent takes the quiet
// look whenever `attention` is off. ShellStatusBar::refresh keeps to this by passing the recovery
// state in both.
void SystemStatusButton::setMarks(bool attention, bool critical, const QString& detail) {
    _attention = attention;
    _critical = critical;
    setToolTip(detail.isEmpty() ? label() : detail);
    setAccessibleName(label());
    // The width is fixed, so it has to be set anew whenever the label appears or goes.
    setFixedWidth(sizeHint().width());
    update();
}

StatusTone SystemStatusButton::tone() const {
    if (_critical) return StatusTone::danger;
    return _attention ? StatusTone::warning : StatusTone::neutral;
}

QString SystemStatusButton::label() const {
    return _attention ? QStringLiteral("System attention") : QStringLiteral("System status");
}

// Quiet, the button is 8 + 18 + 8 = 34 px wide, just the icon and its margins. With attention it
// is the text plus 44: margin 10, icon 18, gap 6, margin 10. The font must be the one paintEvent
// uses, or the label would not match its room.
QSize SystemStatusButton::sizeHint() const {
    if (!_attention) return {8 + 18 + 8, 36};
    const QFontMetrics fm(AppTypography::font(TextRole::labelMedium, 900));
    return {10 + 18 + 6 + fm.horizontalAdvance(label()) + 10, 36};
}

void SystemStatusButton::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!_attention) {
        paintBox(p, rect(), color(c.surface), color(hasFocus() || underMouse() ? c.strokeStrong : c.stroke), 7);
        paintIcon(p, QRectF(8, 9, 18, 18), AppIcon::heartMonitor, color(c.inkMuted));
        return;
    }
    const StatusPalette palette = StatusPalette::fromTheme(this, tone());
    paintBox(p, rect(), color(palette.background), color(palette.border), 7);
    paintIcon(p, QRectF(10, 9, 18, 18), _critical ? AppIcon::error : AppIcon::warning, color(palette.foreground));
    p.setFont(AppTypography::font(TextRole::labelMedium, 900));
    p.setPen(color(palette.foreground));
    // The text starts at 34 = 10 + 18 + 6 and gets the width less 44. A label of 100 px makes a
    // button of 144, with text from 34 to 134 and 10 px left at the end.
    p.drawText(QRect(34, 0, width() - 44, height()), Qt::AlignLeft | Qt::AlignVCenter, label());
}

// --- ManualUpdateCheckButton ----------------------------------------------------------------------------------------

ManualUpdateCheckButton::ManualUpdateCheckButton(AppUpdaterService& updater, QWidget* parent)
    : StatusToolButton(AppIcon::systemUpdate, &AppSemanticColors::surfaceMuted, parent), _updater(updater) {
    setObjectName(QStringLiteral("updateCheck"));
    setToolTip(QStringLiteral("Check updates"));
    setAccessibleName(QStringLiteral("Check updates"));
    connect(&_updater, &AppUpdaterService::changed, this, &ManualUpdateCheckButton::refresh);
    connect(this, &QAbstractButton::clicked, this, &ManualUpdateCheckButton::checkNow);
    refresh();
}

// The button is off while a check or a download runs and once an update is ready to install. It
// spins for the check alone, so in the other two phases it shows its icon dimmed.
void ManualUpdateCheckButton::refresh() {
    const UpdaterPhase phase = _updater.phase();
    setEnabled(phase != UpdaterPhase::checking && phase != UpdaterPhase::downloading &&
               phase != UpdaterPhase::readyToInstall);
    setSpinning(phase == UpdaterPhase::checking);
}

void ManualUpdateCheckButton::checkNow() {
    SnackBar::clearAll(this);
    SnackBar::show(this, QStringLiteral("Checking updates\u2026"), 4000);
    // The reply lands only while this button exists.
    QCoro::connect(_updater.checkForUpdate(true), this, [this] {
        SnackBar::clearAll(this);
        // The outcome is read from the updater's phase once the check has finished, not from a
        // value it returns.
        switch (_updater.phase()) {
            case UpdaterPhase::idle:
                SnackBar::show(this, QStringLiteral("App is up to date."), 4000);
                break;
            case UpdaterPhase::updateAvailable: {
                const auto& manifest = _updater.manifest();
                SnackBar::show(this,
                               manifest
                                   ? QStringLiteral("Update %1 ready.").arg(QString::fromStdString(manifest->version))
                                   : QStringLiteral("Update ready."),
                               4000);
                break;
            }
            case UpdaterPhase::error:
                SnackBar::show(this, QStringLiteral("Update check did not finish."), 4000);
                break;
            // Other phases add no message; the "Checking updates" one has already been cleared
            // above.
            default:
                break;
        }
    });
}

// --- ShellStatusBar -------------------------------------------------------------------------------------------------

ShellStatusBar::ShellStatusBar(DemoPosController& controller, AppUpdaterService& updater, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("shellStatusBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    _theme = new ThemeShortcutButton(controller, this);
    _status = new SystemStatusButton(this);
    _update = new ManualUpdateCheckButton(updater, this);
    row->addWidget(_theme, 0, Qt::AlignVCenter);
    row->addWidget(_status, 0, Qt::AlignVCenter);
    row->addWidget(_update, 0, Qt::AlignVCenter);
    // The environment label is read at the click, so the dialog shows the value of that moment and
    // not the one from construction.
    connect(_status, &QAbstractButton::clicked, this, [this] {
        showSystemStatusDialog(this, channelDisplayLabel(_controller.backOffice().environmentLabel()), _controller);
    });
    refresh();
}

void ShellStatusBar::refresh() {
    const bool recovery = _controller.connectivity().shownSyncOverview().posture() == SyncPosture::needsRecovery;
    // A backup skipped for want of disk space needs the operator as much as failed sync work does.
    const auto& lastBackup = _controller.protection().lastOperationalBackup();
    // Without a recorded backup there is no warning, so a shop that has not made one yet is not
    // marked for it.
    const std::string space = lastBackup ? lastBackup->spaceWarnings() : std::string();
    // Recovery gives the red mark, and a space warning alone the amber one with its text as the
    // tooltip. With recovery and no space warning the detail is empty, so the tooltip falls back
    // to the button's label.
    _status->setMarks(recovery || !space.empty(), recovery, QString::fromStdString(space));
    // Passed on here so that the theme button appears or goes with the permission of the operator
    // now signed in.
    _theme->refresh();
}

}  // namespace pos
