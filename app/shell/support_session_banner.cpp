/*
 * Builds the strip's widgets once and then rewrites them in place from the controller's state. The
 * constructor creates the labels and the button, wires the button, the timer and the controller's
 * change signal, and ends with a first refresh(). From then on refresh() decides visibility,
 * texts, colours and the accessible name together. It also governs the timer: without a principal
 * it stops it and hides the strip, with one it keeps it running so that the remaining time moves
 * on even when the controller reports no change.
 */
#include "shell/support_session_banner.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core_domain/text.h"
#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/tokens/app_typography.h"
#include "providers/connectivity/support_session.h"
#include "providers/demo_pos_controller.h"
#include "shell/operator_access.h"
#include "design_system/foundation/display_format.h"

namespace pos {

namespace {

const QString kBullet = QStringLiteral("\u2022 ");
constexpr int kLeftMargin = 16;


QString hex(QRgb rgb) { return color(rgb).name(QColor::HexRgb); }

// Used for the disabled button: alpha 128 of 255 is about half. It is written as rgba() because
// the #RRGGBB form from hex() carries no alpha.
QString halfTransparent(QRgb rgb) {
    const QColor c = color(rgb);
    return QStringLiteral("rgba(%1, %2, %3, 128)").arg(c.red()).arg(c.green()).arg(c.blue());
}

}  // namespace

NelbarSupportSessionBanner::NelbarSupportSessionBanner(DemoPosController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("nelbar-support-session-banner"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute, so
    // the fill and bottom rule set in refresh() would be missing.
    setAttribute(Qt::WA_StyledBackground, true);
    a11y::setRole(this, QAccessible::AlertMessage);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kLeftMargin, 8, 12, 8);
    row->setSpacing(10);

    _icon = new QLabel(this);
    _icon->setFixedSize(20, 20);
    row->addWidget(_icon, 0, Qt::AlignVCenter);

    _lines = new QWidget(this);
    // Must exist before the first addLine(), which adds its label to _lines->layout(). The order
    // of the addLine() calls below is the order of the lines in the strip.
    auto* flow = new EndFlowLayout(6, _lines);
    flow->setStartAligned(true);
    flow->setContentsMargins(0, 0, 0, 0);
    _title = addLine("nelbar-support-session-title");
    _title->setText(QStringLiteral("NELBAR SUPPORT SESSION"));
    _title->setFont(AppTypography::font(TextRole::labelLarge, 700, 13, 0.8));
    _actor = addLine("nelbar-support-session-actor");
    _profile = addLine("nelbar-support-session-profile");
    _store = addLine("nelbar-support-session-store");
    _tenant = addLine("nelbar-support-session-tenant");
    _branch = addLine("nelbar-support-session-branch");
    _device = addLine("nelbar-support-session-device");
    _case = addLine("nelbar-support-session-case");
    _expiry = addLine("nelbar-support-session-expiry");
    _expiry->setFont(AppTypography::font(TextRole::bodyMedium, 600, 13));
    row->addWidget(_lines, 1, Qt::AlignVCenter);

    _end = new QPushButton(QStringLiteral("End Support"), this);
    _end->setObjectName(QStringLiteral("end-nelbar-support-session"));
    _end->setAccessibleName(QStringLiteral("End Support"));
    _end->setCursor(Qt::PointingHandCursor);
    // The handler touches no widget. The strip disappears through the refresh() that finds no
    // principal any more.
    connect(_end, &QPushButton::clicked, this, [this] { _controller.supportSession().endNelbarSupportSession(); });
    row->addWidget(_end, 0, Qt::AlignVCenter);

    // Only the interval is set here. refresh() starts the timer once there is a principal, so a
    // register without a support session has no timer running.
    _redraw.setInterval(kRedrawInterval);
    connect(&_redraw, &QTimer::timeout, this, &NelbarSupportSessionBanner::refresh);
    // Follows the controller itself, so an ended session hides the strip (and stops its timer) even while the
    // login covers the workspace.
    connect(&_controller, &DemoPosController::changed, this, &NelbarSupportSessionBanner::refresh);
    refresh();
}

// The inset is added to the fixed margin, not to the current one, so repeated calls do not add up:
// 40 gives a left margin of 56, and a later 0 brings back 16.
void NelbarSupportSessionBanner::setLeadingInset(int inset) {
    layout()->setContentsMargins(kLeftMargin + inset, 8, 12, 8);
}

QLabel* NelbarSupportSessionBanner::addLine(const char* objectName) {
    auto* label = new QLabel(_lines);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setFont(AppTypography::font(TextRole::bodyMedium, 500, 13));
    // The lines show names and ids taken from data. Plain text keeps a value that looks like
    // markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    _lines->layout()->addWidget(label);
    return label;
}

// Units are cut off, not rounded, and at most two are shown. For 3,725 seconds h is 1, m is 62 %
// 60 = 2 and s is 5, which reads "1h 2m"; the seconds drop out as soon as there is a full hour.
QString NelbarSupportSessionBanner::formatRemaining(std::chrono::microseconds remaining) {
    using namespace std::chrono;
    if (remaining < microseconds(1)) return QStringLiteral("0m");
    const auto h = duration_cast<hours>(remaining).count();
    const auto m = duration_cast<minutes>(remaining).count() % 60;
    const auto s = duration_cast<seconds>(remaining).count() % 60;
    if (h >= 1) return QStringLiteral("%1h %2m").arg(h).arg(m);
    if (m >= 1) return QStringLiteral("%1m %2s").arg(m).arg(s);
    // Anything from one microsecond to just under a second ends here as "0s", while time that has
    // run out reads "0m".
    return QStringLiteral("%1s").arg(s);
}

void NelbarSupportSessionBanner::refresh() {
    const auto& principal = _controller.supportSession().supportPrincipal();
    if (!principal) {
        _redraw.stop();
        setVisible(false);
        // Clearing the name makes the next session's announcement differ from it, so that session
        // is announced even if its text equals the last one.
        setAccessibleName(QString());
        return;
    }
    // One reading of the clock serves both the expiry check and the remaining time, so the two
    // cannot disagree within a redraw.
    const DateTime now = _controller.clock().nowUtc();
    _expired = principal->isExpiredAt(now);
    // An expired principal still shows the strip, in the danger tone and with this text. Only a
    // missing principal hides it.
    const QString expiry = _expired ? QStringLiteral("Expired \u2014 ending after the current guarded operation")
                                    : QStringLiteral("Expires in ") + formatRemaining(principal->remainingAt(now));
    const QString profile = qs(std::string(label(principal->permissionProfile)));
    const QString tenant = qs(text::trim(principal->tenantId));
    const QString branch = qs(text::trim(principal->branchId));
    const QString device = qs(text::trim(principal->deviceId));
    // A missing case id and one of blanks only both become empty here, and the case line is then
    // hidden below.
    const QString caseId = qs(text::trim(principal->supportCaseId.value_or("")));

    _actor->setText(kBullet + qs(principal->actorDisplayName));
    _profile->setText(kBullet + profile);
    _store->setText(kBullet + qs(_controller.storeProfile().name));
    _tenant->setText(kBullet + QStringLiteral("Business ") + tenant);
    _branch->setText(kBullet + QStringLiteral("Branch ") + branch);
    _device->setText(kBullet + QStringLiteral("Device ") + device);
    _case->setText(kBullet + QStringLiteral("Case ") + caseId);
    _case->setVisible(!caseId.isEmpty());
    _expiry->setText(kBullet + expiry);

    const StatusPalette tone = StatusPalette::fromTheme(this, _expired ? StatusTone::danger : StatusTone::warning);
    _icon->setPixmap(iconPixmap(_expired ? AppIcon::shieldCross : AppIcon::supportAgent, color(tone.foreground), 20,
                                devicePixelRatioF()));
    // Support cannot be ended from here while the controller is busy or a payment is being
    // entered; the tooltip then gives the reason.
    const bool canEnd = !_controller.isBusy() && !isPaymentEntryOpen(_controller);
    _end->setEnabled(canEnd);
    _end->setToolTip(canEnd ? QStringLiteral("End this application support authorization.")
                            : QStringLiteral("Finish the current guarded operation before ending support."));
    _end->setIcon(appIcon(AppIcon::logout, color(tone.foreground), 18));
    // The tone fills the strip, its border draws the bottom rule, its foreground every glyph and text.
    const QString sheet = QStringLiteral(
                              "#nelbar-support-session-banner { background: %1; border-bottom: 1px solid %2; }"
                              " QLabel { color: %3; background: transparent; }"
                              " QPushButton { color: %3; background: transparent; border: 1px solid %3;"
                              " border-radius: 6px; padding: 5px 12px; font-weight: 600; }"
                              " QPushButton:hover { background: %4; }"
                              " QPushButton:disabled { color: %5; border-color: %5; }")
                              .arg(hex(tone.background), hex(tone.border), hex(tone.foreground), hex(tone.border),
                                   halfTransparent(tone.foreground));
    // Setting a style sheet makes Qt restyle the widget and its children, so a redraw in the same
    // tone, such as an ordinary timer tick, skips it.
    if (sheet != styleSheet()) setStyleSheet(sheet);

    const QString announcement = QStringLiteral("Nelbar Support Session. ") + qs(principal->actorDisplayName) +
                                 QStringLiteral(". ") + profile + QStringLiteral(". Business ") + tenant +
                                 QStringLiteral(". Branch ") + branch + QStringLiteral(". Device ") + device +
                                 QStringLiteral(". ") + expiry + QStringLiteral(".");
    if (announcement != accessibleName()) {
        setAccessibleName(announcement);
        if (QAccessible::isActive()) {
            QAccessibleEvent event(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    setVisible(true);
    // start() on a running timer begins its interval again. Without this check, frequent
    // controller changes could keep pushing the next tick back.
    if (!_redraw.isActive()) _redraw.start();
}

}  // namespace pos
