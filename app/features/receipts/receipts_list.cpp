/*
 * Shows the sales history as a ledger whose rows are painted by a delegate, not built from
 * widgets. The list holds the selection, the busy flag and the refund block, and the delegate asks
 * for a row's state each time it paints, so a change there needs only a repaint. The row's buttons
 * are painted too: one set of rectangles serves painting, tooltips and clicks. Mouse and key
 * events arrive through the event filter and leave as signals carrying a sale id, while the page
 * does the actual work. The header above the rows repeats their insets and column weights and must
 * be realigned when the width or the scroll bar changes.
 */
#include "features/receipts/receipts_list.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "design_system/components/desktop_ledger_surface.h"
#include "design_system/components/ledger_list_view.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/painting.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/receipt_preview/receipt_status_tone.h"
#include "features/receipts/receipts_list_model.h"

namespace pos {
namespace {

constexpr int kInsetX = 12;
constexpr int kStripe = 4;
constexpr int kGap = 12;
// The weights add up to 11, the divisor in wideColumns(); change both together. The header uses
// the same weights as stretch factors.
const int kColumnWeights[4] = {5, 2, 2, 2};

QString rowText(const std::string& text) { return QString::fromStdString(text); }

// The x ranges of the four columns inside the content rect.
std::array<QRect, 4> wideColumns(const QRect& content) {
    std::array<QRect, 4> columns;
    const int usable = content.width() - 3 * kGap;
    int x = content.left();
    for (int i = 0; i < 4; ++i) {
        // For a content width of 1136 the three gaps leave 1100, giving 500, 200 and 200. The last
        // column runs to the right edge and so absorbs what integer division drops.
        const int width = usable * kColumnWeights[i] / 11;
        columns[i] = QRect(x, content.top(), i == 3 ? content.right() - x + 1 : width, content.height());
        x += width + kGap;
    }
    return columns;
}

// The left side also clears the coloured status stripe. The header's margins repeat these
// horizontal insets.
QRect contentRect(const QRect& row) { return row.adjusted(kInsetX + kStripe, 8, -kInsetX, -8); }

bool isWide(const QRect& row) { return row.width() >= ReceiptRowDelegate::kWideFrom; }

// Uses local time, and leaves out the customer part when the name is missing or blank.
std::string identityDetail(const Sale& sale) {
    std::string text =
        formatDateTime(sale.createdAt.toLocal()) + " • " + std::to_string(sale.totalItems()) + " item(s)";
    const std::string customer = text::trim(sale.customerName.value_or(""));
    if (!customer.empty()) text += " • " + customer;
    return text;
}

// A refunded sale whose total is not negative says "Reversed", because its amount alone would look
// like an ordinary sale. Everything else shows the tax summary.
std::string amountDetail(const Sale& sale) {
    if (sale.status == SaleStatus::refunded && sale.totalAmount >= 0) return "Reversed";
    return taxSummaryLabelFor(sale);
}

// Splits the rectangle into two halves, the lower one taking the odd pixel: a height of 41 gives
// 20 and 21. Each text is shortened with the metrics of its own font, so it stays within the
// width.
void drawTwoLines(QPainter& p, const QRect& rect, const QString& top, const QString& bottom, const QColor& topColor,
                  const QColor& bottomColor, Qt::Alignment align = Qt::AlignLeft) {
    const QFont strong = AppTypography::font(TextRole::bodyMedium, 700);
    const QFont muted = AppTypography::font(TextRole::bodySmall, 500);
    const int half = rect.height() / 2;
    p.setFont(strong);
    p.setPen(topColor);
    const QRect upper(rect.left(), rect.top(), rect.width(), half);
    p.drawText(upper, align | Qt::AlignVCenter, QFontMetrics(strong).elidedText(top, Qt::ElideRight, rect.width()));
    p.setFont(muted);
    p.setPen(bottomColor);
    const QRect lower(rect.left(), rect.top() + half, rect.width(), rect.height() - half);
    p.drawText(lower, align | Qt::AlignVCenter, QFontMetrics(muted).elidedText(bottom, Qt::ElideRight, rect.width()));
}

// Only the icon's ink shows the disabled state; the clicks themselves are held back in
// ReceiptsList.
void drawIconButton(QPainter& p, const QRect& rect, AppIcon icon, const AppSemanticColors& c, bool enabled) {
    paintBox(p, QRectF(rect), color(c.surfaceElevated), color(c.stroke), 8);
    const QColor ink = enabled ? color(c.inkSoft) : withOpacity(c.inkMuted, 0.6);
    paintIcon(p, QRectF(rect).adjusted(7, 7, -7, -7), icon, ink);
}

}  // namespace

// --- Row state ---------------------------------------------------------------------------------------------------

std::string ReceiptRowState::statusLabel(const Sale& sale, bool partiallyRefunded) {
    // A partial refund takes precedence over the sale's own status label.
    return partiallyRefunded ? "Partially refunded" : receiptStatusLabelFor(sale);
}

StatusTone ReceiptRowState::tone(const Sale& sale, bool partiallyRefunded) {
    return receiptStatusTone(sale, partiallyRefunded);
}

// The single rule for offering a refund; the menu's text, tooltip and enabled state all build on
// it.
bool ReceiptRowState::hasRefundAction(const Sale& sale) const {
    return sale.status == SaleStatus::completed && !refundBlockedReason;
}

// The block counts only for a completed sale. One that is past refunding keeps its own wording
// even while refunds are blocked.
std::string ReceiptRowState::refundEntryText(const Sale& sale) const {
    if (sale.status == SaleStatus::completed && refundBlockedReason) return "Refund paused";
    return hasRefundAction(sale) ? "Refund" : "Refunded";
}

std::string ReceiptRowState::refundEntryTooltip(const Sale& sale) const {
    if (sale.status == SaleStatus::completed && refundBlockedReason) return *refundBlockedReason;
    return hasRefundAction(sale) ? "Refund this sale" : "Sale already refunded";
}

// --- Delegate ----------------------------------------------------------------------------------------------------

ReceiptRowDelegate::ReceiptRowDelegate(StateOf stateOf, QObject* parent)
    : QStyledItemDelegate(parent), _stateOf(std::move(stateOf)) {}

// QRect::right() is the last pixel inside, hence the + 1 that sets the button flush with the
// content's edge. In a compact row the button is centred at three quarters of the height, the
// middle of the lower half, which leaves the upper half to title and amount.
QRect ReceiptRowDelegate::moreButtonRect(const QRect& row) {
    const QRect content = contentRect(row);
    if (isWide(row)) {
        return QRect(content.right() - kButton + 1, content.center().y() - kButton / 2, kButton, kButton);
    }
    const int lowerMid = content.top() + content.height() * 3 / 4;
    return QRect(content.right() - kButton + 1, lowerMid - kButton / 2, kButton, kButton);
}

// Sits left of the other button with 8 pixels between them, in both layouts.
QRect ReceiptRowDelegate::openButtonRect(const QRect& row) { return moreButtonRect(row).translated(-(kButton + 8), 0); }

// Tests a point against the painted rectangles; row and point must share the same coordinates,
// those of the viewport for the list's callers.
ReceiptRowDelegate::Part ReceiptRowDelegate::partAt(const QRect& row, const QPoint& point) {
    if (openButtonRect(row).contains(point)) return Part::open;
    if (moreButtonRect(row).contains(point)) return Part::more;
    return Part::none;
}

// A width of 0, as before the view has been laid out, counts as wide.
QSize ReceiptRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(),
            option.rect.width() >= kWideFrom || option.rect.width() == 0 ? kWideHeight : kCompactHeight};
}

// Paints nothing for a model of another type, since the sale is read straight from
// ReceiptsListModel and not through item roles.
void ReceiptRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ReceiptsListModel*>(index.model());
    if (!model) return;
    const Sale& sale = model->saleAt(index.row());
    // Fetched on every paint, so selection, busy and refund changes show without the model having
    // to signal them.
    const ReceiptRowState state = _stateOf(index.row());
    const AppSemanticColors& c = appColors(option.widget);
    const StatusTone tone = ReceiptRowState::tone(sale, state.partiallyRefunded);
    const StatusPalette palette = StatusPalette::fromColors(c, tone);
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    QColor background = color(c.surfaceElevated);
    // Selection wins over hover, so the selected row keeps its colour under the pointer.
    if (state.selected)
        background = color(c.primarySoft);
    else if (option.state & QStyle::State_MouseOver)
        background = color(c.surfaceMuted);
    p.fillRect(row, background);
    p.fillRect(QRect(row.left(), row.top(), kStripe, row.height()), color(palette.emphasis));
    p.fillRect(QRect(row.left(), row.bottom(), row.width(), 1), color(c.stroke));
    if (option.state & QStyle::State_HasFocus) {
        p.setPen(QPen(color(c.primary), 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the line, so moving in by 1 keeps the frame inside the
        // row and off its neighbours.
        p.drawRect(QRectF(row).adjusted(1, 1, -1, -1));
    }

    const QColor ink = color(c.ink);
    const QColor muted = color(c.inkSoft);
    const QString title = rowText(receiptLabelFor(sale));
    const QString detail = rowText(identityDetail(sale));
    const QString status = rowText(ReceiptRowState::statusLabel(sale, state.partiallyRefunded));
    const QString payment = rowText(paymentSummaryLabelFor(sale) + " • " + (sale.syncedAt ? "Cloud" : "Here"));
    const QString amount = rowText(money::formatGhs(sale.totalAmount));
    const QString tax = rowText(amountDetail(sale));
    const QRect content = contentRect(row);
    // Only the left edge is used, by the compact layout, to end the status text before the first
    // button.
    const QRect buttons = openButtonRect(row).united(moreButtonRect(row));
    if (isWide(row)) {
        const auto columns = wideColumns(content);
        drawTwoLines(p, columns[0], title, detail, ink, muted);
        drawTwoLines(p, columns[1], status, payment, color(palette.foreground), muted);
        drawTwoLines(p, columns[2], amount, tax, ink, muted);
    } else {
        // The compact row stacks two blocks of two lines: title and amount above, status and
        // buttons below.
        const int half = content.height() / 2;
        const QFont strong = AppTypography::font(TextRole::bodyMedium, 700);
        // The amount gets its own width plus 8, but never more than half the row. With 400 of
        // content and an amount 90 wide it takes 98, and after the gap the title has 290.
        const int amountWidth = std::min(QFontMetrics(strong).horizontalAdvance(amount) + 8, content.width() / 2);
        const QRect top(content.left(), content.top(), content.width(), half);
        drawTwoLines(p, top.adjusted(0, 0, -(amountWidth + kGap), 0), title, detail, ink, muted);
        drawTwoLines(p, QRect(top.right() - amountWidth + 1, top.top(), amountWidth, half), amount, tax, ink, muted,
                     Qt::AlignRight);
        const QRect bottom(content.left(), content.top() + half, buttons.left() - content.left() - kGap,
                           content.height() - half);
        drawTwoLines(p, bottom, status, payment, color(palette.foreground), muted);
    }
    drawIconButton(p, openButtonRect(row), AppIcon::receipt, c, !state.busy);
    drawIconButton(p, moreButtonRect(row), AppIcon::menu, c, !state.busy);
    p.restore();
}

bool ReceiptRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    // The buttons are not widgets, so their tooltips have to be found by position. Elsewhere on
    // the row the base class handles the event.
    switch (partAt(option.rect, event->pos())) {
        case Part::open:
            QToolTip::showText(event->globalPos(), QStringLiteral("Open receipt details"), view);
            return true;
        case Part::more:
            QToolTip::showText(event->globalPos(), QStringLiteral("More receipt actions"), view);
            return true;
        case Part::none:
            break;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- List --------------------------------------------------------------------------------------------------------

ReceiptsList::ReceiptsList(ReceiptsListModel* model, QWidget* parent) : QWidget(parent), _model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _surface = new DesktopLedgerSurface(QStringLiteral("Sales history"), this);
    _surface->setSubtitle(QStringLiteral("Open a receipt for details, reprinting, or an authorized refund."));
    layout->addWidget(_surface);

    _header = new QWidget;
    auto* headerRow = new QHBoxLayout(_header);
    // Same insets as contentRect(), so each title starts where its column does.
    headerRow->setContentsMargins(kInsetX + kStripe, 6, kInsetX, 6);
    headerRow->setSpacing(kGap);
    const char* titles[4] = {"RECEIPT", "STATUS", "TOTAL", "ACTIONS"};
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromLatin1(titles[i]), _header);
        label->setFont(AppTypography::font(TextRole::labelSmall, 700));
        label->setForegroundRole(QPalette::PlaceholderText);
        if (i == 3) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        headerRow->addWidget(label, kColumnWeights[i]);
    }
    _surface->setHeader(_header);

    // The delegate reads row state through this callback and needs exactly this model type to
    // paint.
    _view = makeLedgerListView(model, new ReceiptRowDelegate([this](int row) { return stateOf(row); }),
                               {.objectName = QStringLiteral("receipts-ledger-list"),
                                .accessibleName = QStringLiteral("Sales history"),
                                .accessibleDescription = QStringLiteral(
                                    "Enter selects a receipt; the menu key opens its actions: open, reprint, refund.")},
                               this);
    // The scroll bar appearing or vanishing changes the width of the rows without resizing this
    // widget, so the filter has to watch for it.
    _view->verticalScrollBar()->installEventFilter(this);
    _surface->setBody(_view);

    _empty = new OperationalStateView(AppIcon::receipt, QStringLiteral("No receipts match the current filters"),
                                      QStringLiteral("Clear a date, payment, status, or search filter."),
                                      StatusTone::neutral, {.compact = true});
    _surface->setEmptyChild(_empty);

    // Count, empty state and header all follow the model through the one refresh(). The call at
    // the end covers what the model already holds.
    connect(model, &QAbstractItemModel::modelReset, this, &ReceiptsList::refresh);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ReceiptsList::refresh);
    connect(model, &ReceiptsListModel::matchCountChanged, this, &ReceiptsList::refresh);
    refresh();
}

void ReceiptsList::refresh() {
    _surface->setRecordCount(static_cast<int>(_model->matchCount()));
    // No rows alone is not enough: while the model is still incomplete, matches may yet arrive and
    // the empty message would be premature.
    _surface->setShowEmpty(_model->rowCount() == 0 && _model->isComplete());
    alignHeader();
    _view->viewport()->update();
}

// A repaint is enough because the delegate compares ids when it paints.
void ReceiptsList::setSelectedSaleId(const std::optional<std::string>& saleId) {
    _selectedSaleId = saleId;
    _view->viewport()->update();
}

void ReceiptsList::setBusy(bool busy) {
    _busy = busy;
    _view->viewport()->update();
}

// A blank reason counts as no block, so a string of spaces does not pause refunds behind an empty
// tooltip.
void ReceiptsList::setRefundBlockedReason(const std::optional<std::string>& reason) {
    const std::string trimmed = text::trim(reason.value_or(""));
    _blockedReason = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    _view->viewport()->update();
}

ReceiptRowState ReceiptsList::stateOf(int row) const {
    const Sale& sale = _model->saleAt(row);
    ReceiptRowState state{
        .partiallyRefunded = _model->isPartiallyRefunded(row), .selected = _selectedSaleId == sale.id, .busy = _busy};
    // Attached to completed sales only, as a block has no meaning for the others.
    if (sale.status == SaleStatus::completed) state.refundBlockedReason = _blockedReason;
    return state;
}

QString ReceiptsList::saleIdAt(int row) const { return rowText(_model->saleAt(row).id); }

// The actions capture the sale id and not the row, so they still name the right receipt if the
// list changes while the menu is open. The refund entry's text and state are fixed when the menu
// is built.
QMenu* ReceiptsList::buildRowMenu(int row, QWidget* parent) {
    const Sale& sale = _model->saleAt(row);
    const ReceiptRowState state = stateOf(row);
    const QString saleId = saleIdAt(row);
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("More receipt actions"));
    // QMenu hides action tooltips by default, and the refund entry explains a block through its
    // tooltip.
    menu->setToolTipsVisible(true);
    const AppSemanticColors& c = appColors(this);
    QAction* open =
        menu->addAction(appIcon(AppIcon::receipt, color(c.inkSoft)), QStringLiteral("Open receipt details"));
    connect(open, &QAction::triggered, this, [this, saleId] { emit openRequested(saleId); });
    QAction* reprint = menu->addAction(appIcon(AppIcon::print, color(c.inkSoft)), QStringLiteral("Reprint"));
    connect(reprint, &QAction::triggered, this, [this, saleId] { emit reprintRequested(saleId); });
    QAction* refund =
        menu->addAction(appIcon(AppIcon::refresh, color(c.inkSoft)), rowText(state.refundEntryText(sale)));
    refund->setToolTip(rowText(state.refundEntryTooltip(sale)));
    refund->setEnabled(!state.busy && state.hasRefundAction(sale));
    connect(refund, &QAction::triggered, this, [this, saleId] { emit refundRequested(saleId); });
    return menu;
}

// Being busy stops the menu here, for mouse and keyboard alike.
void ReceiptsList::openMenu(int row, const QPoint& globalPos) {
    if (_busy) return;
    QMenu* menu = buildRowMenu(row, this);
    // popup() returns at once, so the menu must free itself on closing. Otherwise each one would
    // stay alive as a child of the list.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void ReceiptsList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    alignHeader();
}

// The header's columns sit over the rows' columns, which lose the scroll bar's width while it shows.
void ReceiptsList::alignHeader() {
    // Compact rows have no columns for the titles to stand over.
    _header->setVisible(width() >= ReceiptRowDelegate::kWideFrom);
    const QScrollBar* bar = _view->verticalScrollBar();
    // A hidden bar takes no room, so its width counts only while it is visible.
    const int scrollWidth = bar->isVisible() ? bar->width() : 0;
    _header->layout()->setContentsMargins(kInsetX + kStripe, 6, kInsetX + scrollWidth, 6);
}

// Turns raw events of the view into the list's signals. Returning true keeps an event from the
// view; false or the base class lets it through.
bool ReceiptsList::eventFilter(QObject* watched, QEvent* event) {
    // Only realigns the header, and the scroll bar still receives the event.
    if (watched == _view->verticalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        alignHeader();
    }
    if (watched == _view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = _view->indexAt(mouse->position().toPoint());
        // Clicks below the last row and buttons other than the left are left to the view.
        if (!index.isValid() || mouse->button() != Qt::LeftButton) return false;
        const QRect rect = _view->visualRect(index);
        const QString saleId = saleIdAt(index.row());
        // A click anywhere on the row selects it, also on a button and also while busy; opening
        // and the menu come on top of that.
        emit selectRequested(saleId);
        switch (ReceiptRowDelegate::partAt(rect, mouse->position().toPoint())) {
            case ReceiptRowDelegate::Part::open:
                if (!_busy) emit openRequested(saleId);
                break;
            case ReceiptRowDelegate::Part::more:
                // The rectangle is in viewport coordinates, so it is mapped from the viewport to
                // drop the menu right under the button.
                openMenu(index.row(),
                         _view->viewport()->mapToGlobal(ReceiptRowDelegate::moreButtonRect(rect).bottomLeft()));
                break;
            case ReceiptRowDelegate::Part::none:
                break;
        }
        return true;
    }
    if (watched == _view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex index = _view->currentIndex();
        if (!index.isValid()) return false;
        // Shift+F10 is the usual keyboard equivalent of the menu key. The & binds tighter than &&,
        // so the modifier is tested as a unit.
        const bool menuKey =
            key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() & Qt::ShiftModifier);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            emit selectRequested(saleIdAt(index.row()));
            // Enter or Space only selects; with Ctrl held it also opens the receipt, unless busy.
            if (key->modifiers() & Qt::ControlModifier && !_busy) emit openRequested(saleIdAt(index.row()));
            return true;
        }
        if (menuKey) {
            // No pointer position exists for a key press, so the menu opens at the middle of the
            // current row.
            openMenu(index.row(), _view->viewport()->mapToGlobal(_view->visualRect(index).center()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pos
