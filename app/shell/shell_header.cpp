/*
 * Builds the title rows of the shell's pages and adapts them to the width of the window around
 * them. A shared base class watches the top-level window and calls refresh() on show, on window
 * resize and on a palette change. Each refresh() reads the controller anew and rewrites texts,
 * tones and visibility, so the headers hold no business state of their own. The checkout row has a
 * second stage: refresh() decides which labels are wanted at this window width, and a measuring
 * step then shows those that fit.
 */
#include "shell/shell_header.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

#include "core_domain/text.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/theme_scope.h"
#include "providers/demo_pos_controller.h"
#include "providers/hotel/hotel_workspace.h"
#include "shell/operator_access.h"
#include "shell/shell_navigation.h"

namespace pos {

namespace {

// A page title is short and never cut: the parts beside it give way first.
ElidedLabel* titleLabel(const QString& text, QWidget* parent) {
    auto* title = new ElidedLabel(text, TextRole::titleLarge, parent);
    title->setTextFont(AppTypography::font(TextRole::titleLarge, 900, 20), 1.0);
    title->setColorToken(&AppSemanticColors::ink);
    // A fixed horizontal policy holds the title at its size hint, so a tight layout cannot squeeze
    // it.
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return title;
}

// Serves both as the layout's spacing and in the sums of fitOptionalParts(); with two different
// values the measured room would not match the real row.
constexpr int kCheckoutGap = 12;

}  // namespace

// --- ToneIcon -------------------------------------------------------------------------------------------------------

ToneIcon::ToneIcon(AppIcon icon, StatusTone tone, const QString& spokenText, QWidget* parent)
    : QWidget(parent), _icon(icon), _tone(tone) {
    setFixedSize(17, 17);
    a11y::setRole(this, QAccessible::StaticText);
    set(icon, tone, spokenText);
}

// The text goes to screen readers and to the tooltip alike, as the icon shows no words of its own.
void ToneIcon::set(AppIcon icon, StatusTone tone, const QString& spokenText) {
    _icon = icon;
    _tone = tone;
    setAccessibleName(spokenText);
    setToolTip(spokenText);
    update();
}

void ToneIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour is looked up at each paint, so after a theme change a repaint is enough.
    paintIcon(p, QRectF(rect()), _icon, color(StatusPalette::fromTheme(this, _tone).foreground));
}

// --- WindowWidthAware -----------------------------------------------------------------------------------------------

int WindowWidthAware::windowWidth() const { return window()->width(); }

// The window is settled only here: before a header is placed in one, window() returns the header
// itself or a temporary parent. Moving to another window shifts the event filter along, and the
// refresh covers a width or data that differ from those at construction.
void WindowWidthAware::showEvent(QShowEvent* event) {
    QWidget* host = window();
    if (host != _watched) {
        if (_watched) _watched->removeEventFilter(this);
        _watched = host;
        _watched->installEventFilter(this);
    }
    refresh();
    QWidget::showEvent(event);
}

void WindowWidthAware::changeEvent(QEvent* event) {
    // A new theme arrives as a palette change; icons drawn into pixmaps need their new colours.
    if (event->type() == QEvent::PaletteChange) refresh();
    QWidget::changeEvent(event);
}

bool WindowWidthAware::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends the resize event after the new geometry is set, so refresh() already reads the new
    // width although the filter runs before the window's own handler.
    if (watched == _watched && event->type() == QEvent::Resize) refresh();
    return QWidget::eventFilter(watched, event);
}

// --- ShellHeader ----------------------------------------------------------------------------------------------------

ShellHeader::ShellHeader(DemoPosController& controller, int pageIndex, QWidget* parent)
    : WindowWidthAware(parent), _controller(controller), _pageIndex(pageIndex) {
    a11y::setRole(this, QAccessible::Heading);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _title = titleLabel(destinationTitle(pageIndex), this);
    _badge = new StatusBadge(QString(), StatusTone::warning, AppIcon::lock, this);
    _icon = new ToneIcon(AppIcon::lock, StatusTone::warning, QString(), this);
    row->addWidget(_title, 0);
    row->addWidget(_badge, 0, Qt::AlignVCenter);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    row->addStretch(1);
    refresh();
}

void ShellHeader::setPageIndex(int pageIndex) {
    _pageIndex = pageIndex;
    refresh();
}

QString ShellHeader::title() const { return _title->text(); }

// Uses isHidden(), the badge's own flag, so the answer is right even while the header or its
// window is not on screen.
bool ShellHeader::showsBadge() const { return !_badge->isHidden(); }

void ShellHeader::refresh() {
    // A show or palette event can call this before the constructor has made the children. _icon is
    // created last, so once it is set the title and the badge exist too.
    if (!_icon) return;
    _title->setText(destinationTitle(_pageIndex));
    AppIcon icon;
    if (_pageIndex == destination::hotel) {
        const bool online = _controller.hotel().hotelDesktopOnline();
        _statusText = online ? QStringLiteral("Hotel online") : QStringLiteral("Hotel offline");
        _tone = online ? StatusTone::success : StatusTone::warning;
        icon = online ? AppIcon::cloudDone : AppIcon::cloudOff;
    } else {
        const bool open = operatorHasOpenShift(_controller);
        _statusText = open ? QStringLiteral("Shift open") : QStringLiteral("Shift closed");
        _tone = open ? StatusTone::success : StatusTone::warning;
        icon = open ? AppIcon::lockOpen : AppIcon::lock;
    }
    _badge->setLabel(_statusText);
    _badge->setTone(_tone);
    _badge->setIcon(icon);
    _icon->set(icon, _tone, _statusText);
    // Exactly one of the two forms is shown: at 1179 the icon, at 1180 the badge. Both are updated
    // above, so crossing the limit never uncovers an old status.
    const bool wide = windowWidth() >= kBadgeFromWindowWidth;
    _badge->setVisible(wide);
    _icon->setVisible(!wide);
    // The heading speaks title and status together, for example "Stock, Shift open", whichever
    // form is visible.
    setAccessibleName(_title->text() + QStringLiteral(", ") + _statusText);
}

// --- CheckoutShellHeader --------------------------------------------------------------------------------------------

CheckoutShellHeader::CheckoutShellHeader(DemoPosController& controller, std::function<void()> onCalculator,
                                         std::function<QDate()> today, QWidget* parent)
    : WindowWidthAware(parent), _controller(controller), _today(std::move(today)) {
    // An empty function falls back to the system date, so refresh() can call _today without a
    // test.
    if (!_today) _today = [] { return QDate::currentDate(); };
    a11y::setRole(this, QAccessible::Heading);
    setAccessibleName(QStringLiteral("Checkout"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCheckoutGap);
    _title = titleLabel(QStringLiteral("Checkout"), this);
    row->addWidget(_title, 0);
    _date = new ElidedLabel(QString(), TextRole::bodySmall, this);
    _date->setRole(TextRole::bodySmall, 700);
    _date->setColorToken(&AppSemanticColors::inkSoft);
    _operator = new ElidedLabel(QString(), TextRole::bodySmall, this);
    _operator->setRole(TextRole::bodySmall, 800);
    _operator->setColorToken(&AppSemanticColors::inkSoft);
    _calculator = new QToolButton(this);
    _calculator->setObjectName(QStringLiteral("calculatorButton"));
    _calculator->setToolTip(QStringLiteral("Calculator"));
    _calculator->setAccessibleName(QStringLiteral("Calculator"));
    _calculator->setAutoRaise(true);
    _calculator->setIconSize(QSize(20, 20));
    connect(_calculator, &QToolButton::clicked, this, [onCalculator = std::move(onCalculator)] {
        if (onCalculator) onCalculator();
    });
    row->addWidget(_date, 0, Qt::AlignVCenter);
    row->addWidget(_operator, 0, Qt::AlignVCenter);
    // The stretch takes up the spare width, which keeps the calculator at the far end when the
    // labels before it are hidden.
    row->addStretch(1);
    row->addWidget(_calculator, 0, Qt::AlignVCenter);
    refresh();
}

void CheckoutShellHeader::refresh() {
    // Guards against events that arrive during construction; the calculator is the last child
    // made, so the labels exist once it does.
    if (!_calculator) return;
    const int width = windowWidth();
    _date->setText(checkoutDateLabel(_today()));
    _date->setVisible(width >= kDateFromWindowWidth);
    const auto& op = _controller.currentOperator();
    // With nobody signed in the name is empty, and so is one made of blanks; _wantsOperator is
    // then false at any width.
    const std::string name = op ? text::trim(op->displayName) : std::string();
    _operator->setText(QString::fromStdString(name));
    _wantsDate = width >= kDateFromWindowWidth;
    _wantsOperator = width >= kOperatorFromWindowWidth && !name.empty();
    // The icon is drawn in a fixed colour, so it has to be made again on each refresh to follow
    // the theme.
    _calculator->setIcon(appIcon(AppIcon::calculator, color(appColors(this).inkSoft), 20));
    // Must come after both texts are set, because the fit is measured from their natural widths.
    fitOptionalParts();
}

// The header's own width can change while the window's does not, so the fit is repeated here
// without a full refresh.
void CheckoutShellHeader::resizeEvent(QResizeEvent* event) {
    WindowWidthAware::resizeEvent(event);
    fitOptionalParts();
}

// The margins change when the sidebar's reveal handle comes or goes, with no change of size.
bool CheckoutShellHeader::event(QEvent* event) {
    if (event->type() == QEvent::ContentsRectChange && _calculator) fitOptionalParts();
    return WindowWidthAware::event(event);
}

void CheckoutShellHeader::fitOptionalParts() {
    // The date and the name show whole or not at all; the name gives way first. The room is inside the margins,
    // which make way for the sidebar's reveal handle.
    const int room = contentsRect().width();
    // Title and calculator are counted first as they always stay. Say they take 110 and 30 with a
    // gap of 12, which is 152. In a room of 400 a date of 150 brings the sum to 314 and is shown;
    // a name of 80 would need 406 and is hidden.
    int used = _title->naturalWidth() + kCheckoutGap + _calculator->sizeHint().width();
    const auto fits = [&](bool wanted, const ElidedLabel* label) {
        if (!wanted || used + kCheckoutGap + label->naturalWidth() > room) return false;
        // Only a label that is shown uses up room, so the order of the two calls below sets the
        // priority.
        used += kCheckoutGap + label->naturalWidth();
        return true;
    };
    const bool date = fits(_wantsDate, _date);
    const bool name = fits(_wantsOperator, _operator);
    // isVisibleTo() tells whether the label would show if the header did, so the comparison also
    // works while the header itself is hidden.
    if (_date->isVisibleTo(this) != date) _date->setVisible(date);
    if (_operator->isVisibleTo(this) != name) _operator->setVisible(name);
}

}  // namespace pos
