/*
 * Shows staff accounts as a painted list under a row of column headings, and asks for an account
 * to be edited when its row is clicked or opened from the keyboard. The model holds the rows, the
 * delegate paints them straight from the model, and the table handles size, hit testing and input.
 * Painting, headings and hit testing share columnRects, so they stay in line. setRows replaces the
 * data while keeping the reader's place; fitRows then sizes the list, and fitHeight sizes the
 * sideways strip around it. Editing itself is left to whoever receives editRequested.
 */
#include "features/setup/staff/staff_table.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/components/desktop_horizontal_scroll_region.h"
#include "design_system/components/desktop_ledger_surface.h"
#include "design_system/components/ledger_list_view.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/painting.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/setup/staff/staff_text.h"

namespace pos {

namespace {

// The columns start 15 pixels from the row's left edge, the inset plus the stripe, and end 12
// pixels from its right edge.
constexpr int kInsetX = 12;
constexpr int kStripe = 3;
constexpr int kGap = 12;
// Relative column widths, in the order of kHeadings. The paint code picks columns by index, so a
// new or moved column has to change here, in kHeadings and in paint together.
constexpr int kShares[5] = {3, 2, 2, 3, 3};
const char* const kHeadings[5] = {"FULL NAME", "SIGN-IN", "ROLE", "ACCESS", "STATUS"};

// The five columns and the edit column of a row (or of the header).
std::vector<QRect> columnRects(const QRect& row) {
    return ledgerColumnRects(row.adjusted(kInsetX + kStripe, 0, -kInsetX, 0), kShares, kGap, StaffTable::kEditWidth);
}

// A 34-pixel square centred in the column: in one 44 wide and 56 high it sits 5 pixels in and 11
// down. Both painting and hit testing use it, so the button reacts exactly where it is drawn.
QRect editButtonIn(const QRect& column) {
    return {column.left() + (column.width() - 34) / 2, column.top() + (column.height() - 34) / 2, 34, 34};
}

// Tones for the badge in a row. They differ from those of the role rows on the Roles tab, where
// owner and admin take the warning tone.
StatusTone roleTone(UserRole role) {
    switch (role) {
        case UserRole::owner:
        case UserRole::admin:
            return StatusTone::success;
        case UserRole::manager:
            return StatusTone::warning;
        case UserRole::cashier:
            break;
    }
    return StatusTone::info;
}

// The column headings' muted band.
class StaffTableHeader : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is looked up on each paint, not stored, so a repaint picks up the current theme.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), color(appColors(this).surfaceMuted));
    }
};

// Takes its rows from the table's model as whole records, not through item roles, so it only suits
// the view of the table it was made for.
class StaffRowDelegate : public QStyledItemDelegate {
public:
    explicit StaffRowDelegate(StaffTable* table) : QStyledItemDelegate(table), _table(table) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const StaffRowData& data = _table->model()->rowAt(index.row());
        const UserAccount& account = data.account;
        const AppSemanticColors& c = appColors(_table);
        QPainter& p = *painter;
        // The view uses one painter for many rows, so font, pen and render hints are put back by
        // the restore at the end. An early return added between the two would leak them into the
        // next row.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // The view keeps a current row even when focus is elsewhere; the second test limits the
        // ring to when the list itself has the keyboard.
        const bool focused = option.state.testFlag(QStyle::State_HasFocus) && _table->view()->hasFocus();
        // A row that can't be edited doesn't light up, since a click on it does nothing.
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver) && data.editable();
        const QRect row = option.rect;
        QColor fill = color(c.surfaceCard);
        // The signed-in fill wins over hover, so that row looks the same with the pointer on it.
        if (data.signedIn)
            fill = color(c.primarySoft);
        else if (hovered)
            fill = color(c.surfaceMuted);
        p.fillRect(row, fill);
        const StatusPalette stripe =
            StatusPalette::fromColors(c, account.isActive ? StatusTone::success : StatusTone::neutral);
        p.fillRect(QRect(row.left(), row.top(), kStripe, row.height()), color(stripe.border));
        // QRect's bottom() is the last pixel row inside the rectangle, so the line stays within
        // this row and is not painted over by the next one.
        p.fillRect(QRect(row.left(), row.bottom(), row.width(), 1), color(c.stroke));
        // Drawn after the fill, stripe and bottom line so that none of them cover it, and inset to
        // stay inside the row's own area.
        if (focused) paintBox(p, QRectF(row).adjusted(1.5, 1.5, -1.5, -1.5), Qt::transparent, color(c.primary), 6, 2);

        const std::vector<QRect> cols = columnRects(row);
        const QColor ink = color(c.ink);
        const QColor muted = color(c.inkSoft);
        const QFont body = AppTypography::font(TextRole::bodyMedium);
        const QFont bold = AppTypography::font(TextRole::bodyMedium, 700);
        // Measures with the same font it draws with, so the cut falls in the right place. A very
        // narrow column can leave a negative width, which is raised to 0.
        const auto text = [&](const QRect& rect, const QString& value, const QFont& font, const QColor& pen) {
            p.setFont(font);
            p.setPen(pen);
            p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(font).elidedText(value, Qt::ElideRight, std::max(0, rect.width())));
        };

        // Name: the avatar tile with the initials, then the name in bold.
        const QRect name = cols[0];
        // The tile is 32 pixels wide and the name starts 42 pixels in, which leaves a gap of 10.
        const QRect tile(name.left(), name.top() + (name.height() - 32) / 2, 32, 32);
        const QColor tileFill = account.isActive ? color(c.primarySoft) : color(c.surfaceMuted);
        const QColor tileInk = account.isActive ? color(c.primary) : color(c.inkMuted);
        paintBox(p, QRectF(tile), tileFill, account.isActive ? color(c.primaryTint) : color(c.stroke), 8);
        p.setFont(AppTypography::font(TextRole::labelMedium, 800));
        p.setPen(tileInk);
        p.drawText(tile, Qt::AlignCenter, staff::initials(QString::fromStdString(account.displayName)));
        text(name.adjusted(42, 0, 0, 0), QString::fromStdString(account.displayName), bold, ink);

        text(cols[1], QString::fromStdString(account.username), body, muted);

        // Role badge in the role's tone.
        const StatusPalette role = StatusPalette::fromColors(c, roleTone(account.role));
        const QString roleText = staff::roleBadgeLabel(account.role);
        const QFont badgeFont = AppTypography::font(TextRole::labelMedium, 700);
        const QFontMetrics badgeMetrics(badgeFont);
        // Adds 36 pixels to the label for the icon and padding, but never goes wider than the
        // column. A 60-pixel label gives a 96-pixel badge; the text area loses 24 on the left and
        // 8 on the right, which leaves 64, so the label fits uncut. When the column caps the
        // badge, the label is elided instead.
        const int badgeWidth = std::min(badgeMetrics.horizontalAdvance(roleText) + 16 + 20, cols[2].width());
        const QRect badge(cols[2].left(), cols[2].center().y() - 12, badgeWidth, 24);
        paintBox(p, QRectF(badge), color(role.background), color(role.border), 12);
        paintIcon(p, QRectF(badge.left() + 7, badge.center().y() - 7, 14, 14),
                  account.role == UserRole::cashier ? AppIcon::cart : AppIcon::manageAccounts, color(role.foreground));
        p.setFont(badgeFont);
        p.setPen(color(role.foreground));
        p.drawText(badge.adjusted(24, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   badgeMetrics.elidedText(roleText, Qt::ElideRight, std::max(0, badge.width() - 32)));

        QString access = staff::permissionPreview(account.effectivePermissions());
        // Too wide for the column, so the preview is asked for again with 1 as its second
        // argument. If that is still too wide, text() elides it.
        if (QFontMetrics(body).horizontalAdvance(access) > cols[3].width()) {
            access = staff::permissionPreview(account.effectivePermissions(), 1);
        }
        text(cols[3], access, body, ink);
        // The state on one line when it fits, else on two: as many states as fit on the first, the rest below.
        const QStringList statuses = staff::rowStatuses(account, data.shiftOpen, data.signedIn);
        const QString separator = QStringLiteral(" \u2022 ");
        const QFont statusFont = AppTypography::font(TextRole::bodyMedium, 600);
        const QColor statusInk =
            account.isActive ? color(StatusPalette::fromColors(c, StatusTone::success).foreground) : muted;
        const QFontMetrics statusMetrics(statusFont);
        // A single status stays on one line even when it is too wide, and is elided there.
        if (statuses.size() < 2 || statusMetrics.horizontalAdvance(statuses.join(separator)) <= cols[4].width()) {
            text(cols[4], statuses.join(separator), statusFont, statusInk);
        } else {
            // The first line takes at least one status, and the loop stops early enough to leave
            // at least one for the second. With three statuses of which the first two fit
            // together, first becomes 2 and the third goes below. With two, the loop doesn't run
            // and each gets its own line.
            qsizetype first = 1;
            while (first + 1 < statuses.size() &&
                   statusMetrics.horizontalAdvance(statuses.mid(0, first + 1).join(separator)) <= cols[4].width()) {
                ++first;
            }
            // One line ends at the column's middle and the other starts there, so the pair is
            // centred in the row.
            const int line = statusMetrics.height();
            const QRect status = cols[4];
            text(QRect(status.left(), status.center().y() - line, status.width(), line),
                 statuses.mid(0, first).join(separator), statusFont, statusInk);
            text(QRect(status.left(), status.center().y(), status.width(), line), statuses.mid(first).join(separator),
                 statusFont, statusInk);
        }

        // The edit button: dimmed while editing is paused.
        const QRect edit = editButtonIn(cols[5]);
        paintBox(p, QRectF(edit), color(c.surfaceElevated), color(c.stroke), 8);
        paintIcon(p, QRectF(edit).adjusted(8, 8, -8, -8), AppIcon::edit,
                  data.editable() ? color(c.inkSoft) : withOpacity(c.inkMuted, 0.5));
        p.restore();
    }

    // The same height for each row, and the one heightFor and fitRows multiply by; rows of
    // differing height would break their sums.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {StaffTable::kMinTableWidth, StaffTable::kRowHeight};
    }

    // Only the edit button has a tooltip of its own; elsewhere in the row the standard handling
    // applies. A row that isn't editable must carry a blocked reason, because it is dereferenced
    // here. Returning true marks the event as handled.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (_table->partAt(index.row(), event->pos()) != StaffTable::Part::edit)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const StaffRowData& data = _table->model()->rowAt(index.row());
        QToolTip::showText(event->globalPos(),
                           data.editable() ? QStringLiteral("Edit staff member")
                                           : QStringLiteral("Edit paused: ") + *data.editBlockedReason,
                           view);
        return true;
    }

private:
    StaffTable* _table;
};

}  // namespace

// --- Model ---------------------------------------------------------------------------------------------------------

void StaffTableModel::setRows(std::vector<StaffRowData> rows) {
    // A reset drops the view's current row and makes existing indexes invalid. StaffTable::setRows
    // saves what it wants to keep beforehand, so go through it and not straight to the model.
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

// Searches from the top and returns the first match, or nothing when the account is no longer
// listed. Row numbers can shift with each new list; the id is what identifies an account across
// resets.
std::optional<int> StaffTableModel::rowOf(const std::string& accountId) const {
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].account.id == accountId) return static_cast<int>(i);
    }
    return std::nullopt;
}

// Puts into words what the row shows by colour and position. It lists all permission labels where
// the painted row has only a preview, and leaves that part out when there are none, so the text
// doesn't end in a stray comma.
QString StaffTableModel::spokenLabel(const StaffRowData& row) {
    const UserAccount& account = row.account;
    QStringList parts{QString::fromStdString(account.displayName),
                      QStringLiteral("sign-in ") + QString::fromStdString(account.username),
                      staff::roleAccessLabel(account.role),
                      staff::rowStatuses(account, row.shiftOpen, row.signedIn).join(QStringLiteral(", "))};
    const QStringList labels = staff::sortedPermissionLabels(account.effectivePermissions());
    if (!labels.isEmpty()) parts << labels.join(QStringLiteral(", "));
    return parts.join(QStringLiteral(", "));
}

int StaffTableModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: items have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant StaffTableModel::data(const QModelIndex& index, int role) const {
    // Gives an empty value for an invalid or outdated index. setRows relies on this when nothing
    // is current yet.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const StaffRowData& row = rowAt(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(row.account.displayName);
        case Qt::AccessibleTextRole:
            return spokenLabel(row);
        case AccountIdRole:
            return QString::fromStdString(row.account.id);
        case SignedInRole:
            return row.signedIn;
        case EditableRole:
            return row.editable();
        default:
            return {};
    }
}

// --- Table ---------------------------------------------------------------------------------------------------------

StaffTable::StaffTable(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("staff-table"));
    _model = new StaffTableModel(this);
    // Outside in, each part made in its place: a part moved into another after it was made is styled again there.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made without its scroll area, which needs the region as its parent and so can only be handed
    // over below, once it exists.
    _region = new DesktopHorizontalScrollRegion(
        nullptr, nullptr,
        QStringLiteral("Staff columns. Use Left and Right arrows to scroll, Home for the first column, and End for the "
                       "last column."),
        280, this);
    _region->setObjectName(QStringLiteral("staff-table-columns"));
    // Skipped by the keyboard for now; resizeEvent lets it take focus when there are columns to
    // scroll to.
    _region->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(_region);

    _sideways = new QScrollArea(_region);
    _sideways->setObjectName(QStringLiteral("staff-table-sideways"));
    _sideways->setFrameShape(QFrame::NoFrame);
    // The surface fills the strip while there is room. Once its minimum width is larger than the
    // strip, the strip scrolls instead.
    _sideways->setWidgetResizable(true);
    // No vertical bar is needed because fitHeight gives the strip its full height; long lists
    // scroll inside the list view.
    _sideways->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _sideways->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _sideways->setFocusPolicy(Qt::NoFocus);
    _region->layout()->addWidget(_sideways);
    _region->setScrollArea(_sideways);

    _surface = new DesktopLedgerSurface(QStringLiteral("Staff access"), _sideways->viewport());
    _surface->setSubtitle(QStringLiteral("Open a staff member to review role, sign-in, and permissions."));
    _sideways->setWidget(_surface);

    _header = new StaffTableHeader(_surface->headerHost());
    _header->setObjectName(QStringLiteral("staff-table-header"));
    _header->setFixedHeight(kHeaderHeight);
    // The labels are in no layout. alignHeader places them by hand, so that they follow the
    // painted columns.
    for (const char* heading : kHeadings) {
        auto* label = new ElidedLabel(QString::fromLatin1(heading), TextRole::labelSmall, _header);
        label->setRole(TextRole::labelSmall, 700);
        label->setColorToken(&AppSemanticColors::inkMuted);
        _headings.push_back(label);
    }
    _surface->setHeader(_header);

    _view = makeLedgerListView(_model, new StaffRowDelegate(this),
                               {.objectName = QStringLiteral("staff-ledger-list"),
                                .accessibleName = QStringLiteral("Staff members"),
                                .accessibleDescription = QStringLiteral("Enter or Space opens the staff member.")},
                               this, _surface->bodyHost());
    _surface->setBody(_view);

    // The range changes when the sideways bar comes or goes, and the strip's height has to include
    // the bar.
    connect(_sideways->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fitHeight(); });
    // A hidden page's strip takes its width only when shown, after the table's own resize.
    _sideways->viewport()->installEventFilter(this);
    // Gives the empty table its proper height before the first real rows arrive.
    setRows({});
}

// Header included. An empty or short list still gets 144 pixels, and a long one stops at 420 and
// scrolls.
int StaffTable::heightFor(int rows) { return std::clamp(rows * kRowHeight + kHeaderHeight, 144, 420); }

void StaffTable::setRows(std::vector<StaffRowData> rows) {
    // A reset would put the list back at its top: keep the place and the keyboard row.
    const int scrolled = _view->verticalScrollBar()->value();
    // Remembered by account id, since the same person may be on another row in the new list. With
    // no current row this is an empty string.
    const QString current = _view->currentIndex().data(StaffTableModel::AccountIdRole).toString();
    _model->setRows(std::move(rows));
    _surface->setRecordCount(_model->rowCount());
    // Sizes the list before the current row and the scroll position are put back, because both
    // depend on its height.
    fitRows();
    std::optional<int> keep = current.isEmpty() ? std::nullopt : _model->rowOf(current.toStdString());
    // The account is gone or none was current: start at the first row, so the keyboard has
    // somewhere to begin. An empty table gets no current row.
    if (!keep && _model->rowCount() > 0) keep = 0;
    if (keep) _view->setCurrentIndex(_model->index(*keep));
    // Must come after setCurrentIndex, which may scroll the list to show that row. The bar limits
    // the value to its range, so a shorter list ends up at its last rows.
    _view->verticalScrollBar()->setValue(scrolled);
    _view->viewport()->update();
    fitHeight();
}

void StaffTable::fitRows() {
    // The application's style sheet frames the list: the rows get their whole height inside the frame.
    _view->ensurePolished();
    // heightFor limits the header and rows together, so the header comes off again to leave the
    // height for rows alone. The frame is then added on both sides: a frame 1 pixel wide adds 2.
    const int rowsHeight = heightFor(_model->rowCount()) - kHeaderHeight;
    const int framed = rowsHeight + 2 * _view->frameWidth();
    _surface->setFallbackHeight(framed);
    _view->setFixedHeight(framed);
    // The list lays out a pixel or two more than its rows; no scroll bar while every row fits.
    _view->setVerticalScrollBarPolicy(_model->rowCount() * kRowHeight <= rowsHeight ? Qt::ScrollBarAlwaysOff
                                                                                    : Qt::ScrollBarAsNeeded);
    fitHeight();
}

void StaffTable::fitHeight() {
    // The strip scrolls only sideways, so it takes the table's whole height: rows cut off below it were unreachable.
    QScrollBar* bar = _sideways->horizontalScrollBar();
    // The width the surface will really have: the strip's own, or the surface's minimum when that
    // is larger and the strip scrolls. Its height is asked for at that width.
    const int width = std::max(_sideways->viewport()->width(), _surface->minimumWidth());
    const int table = _surface->hasHeightForWidth() ? _surface->heightForWidth(width) : _surface->sizeHint().height();
    // The bar takes its height from the strip, so it is added on top; otherwise it would cover the
    // foot of the table.
    _sideways->setFixedHeight(table + (bar->maximum() > 0 ? bar->sizeHint().height() : 0));
}

bool StaffTable::scrollsSideways() const { return _sideways->horizontalScrollBar()->maximum() > 0; }

// In the coordinates of the view's viewport, as are the rectangles and points in the next two
// methods. A row that doesn't exist gives an empty rectangle.
QRect StaffTable::rowRect(int row) const { return _view->visualRect(_model->index(row)); }

QRect StaffTable::editButtonRect(int row) const {
    const QRect rect = rowRect(row);
    // editButtonIn returns a full-sized square whatever it is given, so without this test a
    // missing row would have a button near the origin that could be hit.
    return rect.isEmpty() ? QRect() : editButtonIn(columnRects(rect)[5]);
}

// The button lies inside its row, so it is tested first; the other way round, the edit part would
// never be reported.
StaffTable::Part StaffTable::partAt(int row, const QPoint& point) const {
    if (editButtonRect(row).contains(point)) return Part::edit;
    return rowRect(row).contains(point) ? Part::row : Part::none;
}

// Clicks and key presses both end here. A row number outside the list, or a row whose editing is
// blocked, is passed over without a signal.
void StaffTable::activate(int row) {
    if (row < 0 || row >= _model->rowCount()) return;
    const StaffRowData& data = _model->rowAt(row);
    if (data.editable()) emit editRequested(QString::fromStdString(data.account.id));
}

void StaffTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool narrow = width() < kMinTableWidth;
    // Set before fitHeight, which reads it. Below kMinTableWidth the surface keeps that width and
    // the strip scrolls; with room again, 0 lets it follow the strip.
    _surface->setMinimumWidth(narrow ? kMinTableWidth : 0);
    // The region answers to the arrow keys, so it is a keyboard stop only while the table is too
    // narrow.
    _region->setFocusPolicy(narrow ? Qt::StrongFocus : Qt::NoFocus);
    alignHeader();
    fitHeight();
}

void StaffTable::alignHeader() {
    // The header shares the rows' geometry; a vertical scroll bar narrows the rows.
    const int rowWidth = _view->viewport()->width() > 0 ? _view->viewport()->width() : _header->width();
    const std::vector<QRect> cols = columnRects(QRect(0, 0, rowWidth, _header->height()));
    // There is one more column than headings: the edit column, last, has none.
    for (std::size_t i = 0; i < _headings.size(); ++i) _headings[i]->setGeometry(cols[i]);
}

bool StaffTable::eventFilter(QObject* watched, QEvent* event) {
    // A new style can change the frame width, which is part of the list's fixed height.
    if (watched == _view && event->type() == QEvent::StyleChange && _sideways) fitRows();
    // A click anywhere on a row opens it, not just one on the edit button. The row under the
    // pointer at release becomes current first, so the keyboard carries on from there. Returning
    // true keeps the release from the view's own handling; clicks below the last row are left to
    // it.
    if (watched == _view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = _view->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid()) {
            _view->setCurrentIndex(index);
            activate(index.row());
            return true;
        }
    }
    // A vertical scroll bar that comes or goes resizes the viewport without resizing the table, so
    // resizeEvent alone would leave the headings out of line.
    if (watched == _view->viewport() && event->type() == QEvent::Resize) alignHeader();
    if (watched == _sideways->viewport() && event->type() == QEvent::Resize) {
        auto* resize = static_cast<QResizeEvent*>(event);
        // Only a new width counts. fitHeight changes the strip's height itself, and answering that
        // change would set it off again.
        if (resize->size().width() != resize->oldSize().width()) fitHeight();
    }
    if (watched == _view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = _view->currentIndex();
        const bool opens = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        // With a modifier held or no current row, the key goes on to the view. Otherwise it is
        // used up here, even when the row turns out not to be editable.
        if (opens && current.isValid() && key->modifiers() == Qt::NoModifier) {
            activate(current.row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pos
