/*
 * Builds the box around a list: title, subtitle and count badge on top, then a header host between
 * two dividers, then a body host that takes the spare height. Header, body and empty view are
 * replaceable slots: setSlot() retires the old widget, and its caller adds the new one to the
 * host. Body and empty view share one host, and refreshBody() decides which of them is visible.
 * The record count feeds only the badge, so callers switch to the empty view with setShowEmpty().
 */
#include "design_system/components/desktop_ledger_surface.h"

#include <QVBoxLayout>

#include "design_system/components/status_badge.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

// Prefers the fallback height whatever its body would like, so an unbounded placement gives exactly that.
class LedgerBodyHost : public QWidget {
public:
    explicit LedgerBodyHost(QWidget* parent) : QWidget(parent) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }
    int fallbackHeight = 320;
    // The width still follows the contents; only the height is replaced by the fallback.
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), fallbackHeight}; }
    // A minimum height of 0 lets a low pane shrink the body below the fallback height, whatever
    // the contents ask for.
    QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), 0}; }
};

}  // namespace

DesktopLedgerSurface::DesktopLedgerSurface(const QString& title, QWidget* parent)
    : SurfaceBox(
          [](const QWidget* self) {
              const AppSemanticColors& c = appColors(self);
              return BoxStyle{color(c.surfaceElevated), color(c.stroke), 5, {}, 0, 0};
          },
          parent) {
    auto* column = new QVBoxLayout(this);
    // Leaves the border of the box uncovered; once laid out, the heading is 2 narrower than the
    // surface.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    _heading = new QWidget(this);
    _heading->setObjectName(QStringLiteral("ledgerHeading"));
    auto* titleBlock = new QWidget(_heading);
    auto* titles = new QVBoxLayout(titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    _title = new ElidedLabel(TextRole::titleSmall, titleBlock);
    _title->setRole(TextRole::titleSmall, 900);
    _subtitle = new ElidedLabel(TextRole::bodySmall, titleBlock);
    _subtitle->setColorToken(&AppSemanticColors::inkMuted);
    _subtitle->setMaxLines(2);
    _subtitle->hide();
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    _badge = new StatusBadge(QStringLiteral("0"), StatusTone::neutral, AppIcon::list, _heading);
    _headingRow = new AdaptiveRowLayout(kBadgeBesideFrom, 8, 4, _heading);
    _headingRow->setContentsMargins(12, 9, 10, 8);
    _headingRow->setMain(titleBlock);
    _headingRow->setTrailing(_badge);

    _headerTop = new Divider(this);
    _headerHost = new QWidget(this);
    auto* headerBox = new QVBoxLayout(_headerHost);
    headerBox->setContentsMargins(0, 0, 0, 0);
    _headerBottom = new Divider(this);
    _bodyHost = new LedgerBodyHost(this);

    column->addWidget(_heading);
    column->addWidget(_headerTop);
    column->addWidget(_headerHost);
    column->addWidget(_headerBottom);
    // The only stretch in the column, so the leftover height goes to the body.
    column->addWidget(_bodyHost, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setTitle(title);
    setRecordCount(0);
    // Hides the empty header host and both dividers until a header is set.
    setHeader(nullptr);
}

void DesktopLedgerSurface::setTitle(const QString& title) {
    _title->setText(title);
    setAccessibleName(title);
}

void DesktopLedgerSurface::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
}

QString DesktopLedgerSurface::recordCountAnnouncement(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" record") : QStringLiteral(" records"));
}

void DesktopLedgerSurface::setRecordCount(int count) {
    _count = count;
    _badge->setLabel(QString::number(count));
    // The bare number on the badge says little when read aloud, so the spoken label adds the unit.
    _badge->setSemanticLabel(recordCountAnnouncement(count));
}

void DesktopLedgerSurface::setSlot(QWidget*& slot, QWidget* widget) {
    // Setting the same widget again must not delete it.
    if (slot == widget) return;
    // Deletion waits for the event loop, so a widget can be replaced from one of its own signal
    // handlers. The slots hold plain pointers, so a widget handed over must not be deleted
    // elsewhere.
    if (slot) slot->deleteLater();
    slot = widget;
}

void DesktopLedgerSurface::setHeader(QWidget* header) {
    setSlot(_header, header);
    if (header) _headerHost->layout()->addWidget(header);
    _headerHost->setVisible(header != nullptr);
    _headerTop->setVisible(header != nullptr);
    _headerBottom->setVisible(header != nullptr);
}

void DesktopLedgerSurface::setBody(QWidget* body) {
    setSlot(_body, body);
    if (body) _bodyHost->layout()->addWidget(body);
    refreshBody();
}

void DesktopLedgerSurface::setEmptyChild(QWidget* emptyChild) {
    setSlot(_empty, emptyChild);
    if (emptyChild) _bodyHost->layout()->addWidget(emptyChild);
    refreshBody();
}

void DesktopLedgerSurface::setShowEmpty(bool showEmpty) {
    _showEmpty = showEmpty;
    refreshBody();
}

void DesktopLedgerSurface::setFallbackHeight(int height) {
    // The cast holds because the constructor makes _bodyHost as a LedgerBodyHost.
    static_cast<LedgerBodyHost*>(_bodyHost)->fallbackHeight = height;
    // Layouts keep the size hints they have asked for, so this one has to be told that the hint
    // changed.
    _bodyHost->updateGeometry();
}

// Measured on the heading, not on the surface: a surface 521 wide has a heading of 519, which is
// under kBadgeBesideFrom.
bool DesktopLedgerSurface::isBadgeBeside() const { return _headingRow->isWideAt(_heading->width()); }

// Null when there is neither a body nor an empty view to show.
QWidget* DesktopLedgerSurface::shownBody() const { return _showEmpty && _empty ? _empty : _body; }

void DesktopLedgerSurface::refreshBody() {
    // Without an empty child the body stays, even when the list is empty.
    QWidget* shown = shownBody();
    if (_body) _body->setVisible(_body == shown);
    if (_empty) _empty->setVisible(_empty == shown);
}

}  // namespace pos
