/*
 * Draws supplier orders as ledger rows and turns clicks and keys on them into requests. The
 * delegate paints from the figures already held in the model's PurchaseRow, and its static rect
 * helpers also serve the tooltips, the mouse handling and the heading, so what is drawn and what
 * responds stay in step. The buttons in a row are paint, not widgets: eventFilter asks partAt
 * which one a mouse release hit. The list sorts nothing and changes no order. It emits
 * sortRequested, viewRequested or actionRequested, and shows a new sort when setSort is called.
 */
#include "features/suppliers/list/purchase_list_view.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/components/ledger_list_view.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/painting.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/suppliers/display/purchase_display.h"

namespace pos {

namespace {

// The status column holds its longest pill ("Returned to supplier") whole from the narrowest wide row.
constexpr int kWeights[6] = {5, 5, 3, 5, 3, 3};
// Height of the compact card's top band: reference over supplier on the left, status pill on the
// right.
constexpr int kTopBand = 42;
// Height of the sort buttons. The heading widget is 12 px taller, and alignHeading starts the
// buttons at y = 6, which leaves 6 px above and below.
constexpr int kHeadingHeight = 30;
// Height of one line of compact facts, and the height sizeHint adds when it allows for a second
// line.
constexpr int kFactLine = 22;

using D = PurchaseRowDelegate;

// The padded inside of a row. Painting and the button rects both start from it, so a change here
// moves the drawn buttons and their click areas together. A wide row of 62 px leaves 46 px inside.
QRect contentRect(const QRect& row) { return row.adjusted(D::kInsetX, 8, -D::kInsetX, -8); }

QFont titleFont() { return AppTypography::font(TextRole::titleSmall); }
QFont subtitleFont() { return AppTypography::font(TextRole::bodySmall, 500); }
QFont badgeFont() { return AppTypography::font(TextRole::labelSmall, 700); }

// Elides the text to the rect's width, so a long name ends in an ellipsis and does not run into
// the next column. It leaves its font and pen set on the painter; the save and restore in paint
// undo that.
void drawLine(QPainter& p, const QRect& rect, const QString& text, const QFont& font, const QColor& ink,
              Qt::Alignment align = Qt::AlignLeft) {
    p.setFont(font);
    p.setPen(ink);
    p.drawText(rect, align | Qt::AlignVCenter, QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

// The cell of a title over its subtitle; the subtitle amber when flagged.
void drawCell(QPainter& p, const QRect& rect, const QString& title, const QString& subtitle, bool flagged,
              const AppSemanticColors& c) {
    const int titleHeight = QFontMetrics(titleFont()).height();
    const int subtitleHeight = QFontMetrics(subtitleFont()).height();
    // Centres the two lines as one block with 2 px between them. In a 46 px cell with a 20 px
    // title and a 16 px subtitle, the block is 38 px high and starts 4 px down.
    const int top = rect.top() + (rect.height() - titleHeight - 2 - subtitleHeight) / 2;
    drawLine(p, QRect(rect.left(), top, rect.width(), titleHeight), title, titleFont(), color(c.ink));
    drawLine(p, QRect(rect.left(), top + titleHeight + 2, rect.width(), subtitleHeight), subtitle, subtitleFont(),
             flagged ? color(kPurchaseNeedsItemsAmber) : color(c.inkMuted));
}

// A status pill in its tone, left-aligned in `rect` (or right-aligned), vertically centred.
void drawBadge(QPainter& p, const QRect& rect, const PurchaseOperationalStatus& status, const AppSemanticColors& c,
               bool alignRight = false) {
    const StatusPalette palette = StatusPalette::fromColors(c, status.tone);
    // The pill is as wide as its label needs but does not outgrow the rect; past that point
    // drawLine elides the label.
    const int width = std::min(D::statusBadgeWidth(status.label), rect.width());
    const int height = 24;
    // QRect::right() is the last pixel inside the rect, hence the + 1. In a rect from 0 to 99, a
    // pill 40 px wide starts at 60 and ends on 99.
    const int left = alignRight ? rect.right() - width + 1 : rect.left();
    const QRectF pill(left, rect.top() + (rect.height() - height) / 2.0, width, height);
    paintBox(p, pill, color(palette.background), withOpacity(palette.border, 0.28), height / 2.0);
    // The label gets 11 px less on both sides, 22 in all, while statusBadgeWidth adds 26. The 4 px
    // to spare keep rounding from eliding a label that fits.
    drawLine(p, pill.toRect().adjusted(11, 0, -11, 0), status.label, badgeFont(), color(palette.foreground),
             Qt::AlignHCenter);
}

// Draws a button's look without any widget behind it. The 8 px inset leaves an 18 px icon in a 34
// px button. The disabled state fades the icon, while refusing the click is left to openMenu.
void drawIconButton(QPainter& p, const QRect& rect, AppIcon icon, const AppSemanticColors& c, bool enabled) {
    paintBox(p, QRectF(rect), color(c.surfaceElevated), color(c.stroke), 8);
    paintIcon(p, QRectF(rect).adjusted(8, 8, -8, -8), icon, enabled ? color(c.inkSoft) : withOpacity(c.inkMuted, 0.5));
}

// The payable text needs both a receipt date and a ledger that could be read; without either, the
// cell falls back to a plain caption so that its second line is not blank.
QString subtitleOfSupplier(const PurchaseRow& row) {
    if (!row.order.receivedAt || !row.dueText) return QStringLiteral("Supplier");
    return *row.dueText;
}

struct Fact {
    QString label;
    QString value;
    AppIcon icon;
};

// The facts under the compact card's top band, in reading order. The payable text comes last and
// is left out when there is none, so a card has three or four facts.
std::vector<Fact> compactFacts(const PurchaseRow& row) {
    std::vector<Fact> facts{{QStringLiteral("Date"), purchaseDateText(row.order.purchaseDate), AppIcon::hourglass},
                            {QStringLiteral("Items"), purchaseLinesAndUnitsText(row.order), AppIcon::inventory},
                            {QStringLiteral("Cost"), purchaseMoneyText(row.subtotal), AppIcon::receipt}};
    if (row.order.status == PurchaseStatus::received && row.dueText) {
        facts.push_back({QStringLiteral("Payable"), *row.dueText, AppIcon::lockClock});
    }
    return facts;
}

}  // namespace

// --- Delegate ----------------------------------------------------------------------------------------------------

int PurchaseRowDelegate::statusBadgeWidth(const QString& label) {
    // The 26 px cover the label's side padding and the pill's round ends. It must measure with the
    // same font drawBadge draws with, or labels would be elided or float in too wide a pill.
    return QFontMetrics(badgeFont()).horizontalAdvance(label) + 26;
}

// Used for the cells and for the headings, which is what keeps them in line. The copy takes six
// rects without checking the count, so kWeights must keep giving at least that many.
std::array<QRect, 6> PurchaseRowDelegate::wideColumns(const QRect& content) {
    const std::vector<QRect> rects = ledgerColumnRects(content, kWeights, kGap, kActionsWidth);
    std::array<QRect, 6> columns;
    std::copy_n(rects.begin(), columns.size(), columns.begin());
    return columns;
}

// Wide rows centre the button vertically, compact ones put it in the bottom right corner. For a
// 1000 by 62 row at the origin the content ends at x = 987, so the button spans 954 to 987 and
// starts at y = 13.
QRect PurchaseRowDelegate::moreButtonRect(const QRect& row) {
    const QRect content = contentRect(row);
    if (isWide(row)) return {content.right() - kButton + 1, content.center().y() - kButton / 2, kButton, kButton};
    return {content.right() - kButton + 1, content.bottom() - kButton + 1, kButton, kButton};
}

// One button width and an 8 px gap to the left of the "more" button. Together the two take 76 px,
// which fits the 86 px of kActionsWidth.
QRect PurchaseRowDelegate::viewButtonRect(const QRect& row) {
    return moreButtonRect(row).translated(-(kButton + 8), 0);
}

// The row and the point must be in the same coordinates, here the viewport's. The gap between the
// two buttons counts as the row.
PurchaseRowDelegate::Part PurchaseRowDelegate::partAt(const QRect& row, const QPoint& point) {
    if (viewButtonRect(row).contains(point)) return Part::view;
    if (moreButtonRect(row).contains(point)) return Part::more;
    return Part::row;
}

QString PurchaseRowDelegate::menuToolTip(const PurchaseListModel& model) {
    const std::optional<QString>& paused = model.pausedReason();
    return paused ? paused->trimmed() : QStringLiteral("Order actions");
}

// While paused the menu still opens, even for a row with no action left, so that its locked
// entries can be seen.
bool PurchaseRowDelegate::isMenuEnabled(const PurchaseListModel& model, const PurchaseRow& row) {
    return model.pausedReason().has_value() || row.hasAnyAction();
}

QSize PurchaseRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int width = option.rect.width();
    // A width of 0 means the view has no layout yet; the wide height serves as a placeholder.
    if (isWide(option.rect) || width == 0) return {width, kWideHeight};
    // At 520 px a card is 118 high, at 519 it is 140. The content is 16 px less: 102 or 124. The
    // facts start 46 px down, so one line ends at 68 and two end at 90, which is where the 34 px
    // buttons at the bottom begin.
    return {width, width < kCompactFactsWrapBelow ? kCompactHeight + kFactLine : kCompactHeight};
}

void PurchaseRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The view must show a PurchaseListModel directly. With a proxy model in between the cast
    // gives null and the row stays unpainted.
    const auto* model = qobject_cast<const PurchaseListModel*>(index.model());
    if (!model) return;
    const PurchaseRow& row = model->rowAt(index.row());
    const Purchase& order = row.order;
    const AppSemanticColors& c = appColors(option.widget);
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    QColor background = color(c.surfaceElevated);
    if (option.state & QStyle::State_MouseOver) background = color(c.surfaceMuted);
    p.fillRect(rect, background);
    // The last row gets no separator.
    if (index.row() + 1 < model->rowCount())
        p.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), color(c.stroke));
    if (option.state & QStyle::State_HasFocus) {
        p.setPen(QPen(color(c.primary), 2));
        p.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on its path, so the 1 px inset keeps the whole focus frame
        // inside the row, where neighbouring rows do not paint over it.
        p.drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
    }
    const PurchaseOperationalStatus status = purchaseOperationalStatus(order, row.returnedUnits);
    const bool noLines = order.lines.empty();
    const QRect content = contentRect(rect);
    if (isWide(rect)) {
        const auto columns = wideColumns(content);
        drawCell(p, columns[0], QString::fromStdString(order.reference), purchaseItemCountText(order), noLines, c);
        drawCell(p, columns[1], QString::fromStdString(order.supplierName), subtitleOfSupplier(row), false, c);
        drawLine(p, columns[2], purchaseDateText(order.purchaseDate), AppTypography::font(TextRole::bodyMedium),
                 color(c.ink));
        drawBadge(p, columns[3], status, c);
        drawLine(p, columns[4], purchaseLinesAndUnitsText(order), AppTypography::font(TextRole::bodyMedium),
                 color(c.ink));
        drawLine(p, columns[5], purchaseMoneyText(row.subtotal), AppTypography::font(TextRole::bodyMedium, 700),
                 color(c.ink));
    } else {
        const int badge = std::min(D::statusBadgeWidth(status.label), content.width() / 2);
        const QRect top(content.left(), content.top(), content.width(), kTopBand);
        drawCell(p, top.adjusted(0, 0, -(badge + kGap), 0), QString::fromStdString(order.reference),
                 QString::fromStdString(order.supplierName), noLines, c);
        drawBadge(p, top, status, c, true);
        int x = content.left();
        int y = content.top() + kTopBand + 4;
        for (const Fact& fact : compactFacts(row)) {
            const int width = purchaseFactWidth(fact.label, fact.value);
            // A fact that would pass the right edge moves to the next line, unless it is the first
            // on its line: one wider than the card would otherwise leave an empty line behind. In
            // a 400 px row the content runs from 12 to 387; with facts 150 px wide the third would
            // start at 336 and end at 486, so it wraps back to 12.
            if (x > content.left() && x + width > content.right()) {
                x = content.left();
                y += kFactLine;
            }
            paintPurchaseFact(p, QPoint(x, y), kFactLine, fact.label, fact.value, fact.icon, option.widget);
            x += width + 12;
        }
    }
    drawIconButton(p, viewButtonRect(rect), AppIcon::visibility, c, true);
    drawIconButton(p, moreButtonRect(rect), AppIcon::menu, c, isMenuEnabled(*model, row));
    p.restore();
}

// Both buttons have their own tooltip, and returning true stops the default handling. Elsewhere in
// the row the base class decides.
bool PurchaseRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const auto* model = qobject_cast<const PurchaseListModel*>(index.model());
    switch (partAt(option.rect, event->pos())) {
        case Part::view:
            QToolTip::showText(event->globalPos(), QStringLiteral("View order"), view);
            return true;
        case Part::more:
            if (model) QToolTip::showText(event->globalPos(), menuToolTip(*model), view);
            return true;
        case Part::row:
            break;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- List --------------------------------------------------------------------------------------------------------

PurchaseList::PurchaseList(PurchaseListModel* model, QWidget* parent) : QWidget(parent), _model(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Laid out by alignHeading over the rows' own columns rather than by a box layout, which shares out the width
    // its own way and drifted a few pixels from them.
    _heading = new QWidget;
    _heading->setObjectName(QStringLiteral("purchase-list-heading"));
    _heading->setFixedHeight(kHeadingHeight + 12);
    // In the order of PurchaseSortColumn, because the index is cast to that enum below. setSort
    // holds the same list, and the two must change together.
    const char* titles[6] = {"Order", "Supplier", "Date", "Status", "Items", "Cost"};
    for (int i = 0; i < 6; ++i) {
        auto* heading = new QPushButton(QString::fromLatin1(titles[i]), _heading);
        heading->setObjectName(QStringLiteral("purchase-sort-") + QString::fromLatin1(titles[i]).toLower());
        heading->setAccessibleName(QStringLiteral("Sort by ") + heading->text());
        heading->setFlat(true);
        heading->setFont(AppTypography::font(TextRole::labelMedium, 700));
        heading->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 0; border: none; "
                           "background: transparent; min-width: 0; }"));
        const auto sortColumn = static_cast<PurchaseSortColumn>(i);
        // A click just asks for the sort. The arrow moves when setSort is called with the result.
        connect(heading, &QPushButton::clicked, this, [this, sortColumn] { emit sortRequested(sortColumn); });
        _headings[static_cast<std::size_t>(i)] = heading;
    }
    column->addWidget(_heading);
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    rule->setBackgroundRole(QPalette::Mid);
    column->addWidget(rule);

    _view = makeLedgerListView(
        model, new PurchaseRowDelegate,
        {.objectName = QStringLiteral("purchase_history_list"),
         .accessibleName = QStringLiteral("Supplier orders"),
         .accessibleDescription = QStringLiteral("Enter opens an order's details; the menu key opens its actions.")},
        this);
    column->addWidget(_view, 1);
    // Installed after _view is set, because eventFilter dereferences _view for the events it
    // receives.
    _heading->installEventFilter(this);
    setSort(_sortColumn, _ascending);
}

// Updates the headings alone; it neither sorts nor emits, so it can answer sortRequested without a
// loop.
void PurchaseList::setSort(PurchaseSortColumn column, bool ascending) {
    _sortColumn = column;
    _ascending = ascending;
    const char* titles[6] = {"Order", "Supplier", "Date", "Status", "Items", "Cost"};
    for (std::size_t i = 0; i < _headings.size(); ++i) {
        QPushButton* heading = _headings[i];
        const bool active = static_cast<PurchaseSortColumn>(i) == column;
        const QString title = QString::fromLatin1(titles[i]);
        // Built from the plain title and not from the button's present text, so arrows do not pile
        // up. Date descending reads "Date ↓", and the heading that was active before loses its
        // arrow.
        heading->setText(active ? title + (ascending ? QStringLiteral(" \u2191") : QStringLiteral(" \u2193")) : title);
        heading->setAccessibleDescription(
            active ? (ascending ? QStringLiteral("Sorted ascending") : QStringLiteral("Sorted descending"))
                   : QString());
    }
}

QString PurchaseList::orderIdAt(int row) const { return QString::fromStdString(_model->rowAt(row).order.id); }

// Builds the menu without showing it. The row reference is used during the build only; the entries
// keep the order's id, so one triggered after the model's rows have changed still names the order
// it was opened for.
QMenu* PurchaseList::buildRowMenu(int row, QWidget* parent) {
    const PurchaseRow& shown = _model->rowAt(row);
    const bool paused = _model->pausedReason().has_value();
    const QString id = orderIdAt(row);
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("purchase-row-menu"));
    menu->setAccessibleName(QStringLiteral("Order actions"));
    const AppSemanticColors& c = appColors(this);
    // In the order of PurchaseRowAction, which indexes it below.
    const AppIcon icons[5] = {AppIcon::edit, AppIcon::inventory, AppIcon::swapHorizontal, AppIcon::receipt,
                              AppIcon::close};
    for (PurchaseRowAction action : kPurchaseRowActions) {
        const auto i = static_cast<std::size_t>(action);
        QAction* entry = menu->addAction(appIcon(paused ? AppIcon::lock : icons[i], color(c.inkSoft), 18),
                                         purchaseRowActionLabel(action, shown.order, paused));
        // Enabled by the flags stored when the row was read. The model's paused reason changes the
        // icon and label here, not the state.
        entry->setEnabled(shown.hasAction(action));
        connect(entry, &QAction::triggered, this, [this, id, action] { emit actionRequested(id, action); });
    }
    return menu;
}

void PurchaseList::openMenu(int row, const QPoint& globalPos) {
    if (!PurchaseRowDelegate::isMenuEnabled(*_model, _model->rowAt(row))) return;
    QMenu* menu = buildRowMenu(row, this);
    // popup returns at once, so the menu has to outlive this call; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// The headings stand over the columns of a row as wide as the list's viewport, which a scroll bar narrows. A list
// not shown yet has no viewport width: the headings then span the heading's own.
void PurchaseList::alignHeading() {
    const int rowWidth =
        _view->isVisible() && _view->viewport()->width() > 0 ? _view->viewport()->width() : _heading->width();
    // The list's style may frame it: the rows start where its viewport does.
    const int rowLeft = _view->viewport()->mapTo(this, QPoint()).x() - _heading->x();
    // In the heading's own coordinates, with the same side inset as contentRect. Dropping either
    // the inset or the row's left edge would shift the headings off their columns.
    const QRect content = QRect(rowLeft, 6, rowWidth, kHeadingHeight).adjusted(D::kInsetX, 0, -D::kInsetX, 0);
    const auto columns = PurchaseRowDelegate::wideColumns(content);
    for (std::size_t i = 0; i < columns.size(); ++i) _headings[i]->setGeometry(columns[i]);
}

// Handles two jobs: keeping the headings aligned when a geometry changes, and turning mouse and
// key input into requests. Returning true keeps an event from the view; geometry events are passed
// on after use.
bool PurchaseList::eventFilter(QObject* watched, QEvent* event) {
    // The view's Show event matters because alignHeading switches from the heading's width to the
    // viewport's once the list is visible.
    if (((watched == _view->viewport() || watched == _heading) &&
         (event->type() == QEvent::Resize || event->type() == QEvent::Move)) ||
        (watched == _view && event->type() == QEvent::Show)) {
        alignHeading();
    }
    if (watched == _view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = _view->indexAt(mouse->position().toPoint());
        // A release below the last row, or of another button, is left to the view.
        if (!index.isValid() || mouse->button() != Qt::LeftButton) return false;
        // Makes the clicked row current first, so Enter and the menu key then act on the same row.
        _view->setCurrentIndex(index);
        const QRect rect = _view->visualRect(index);
        switch (PurchaseRowDelegate::partAt(rect, mouse->position().toPoint())) {
            case PurchaseRowDelegate::Part::more:
                openMenu(index.row(),
                         _view->viewport()->mapToGlobal(PurchaseRowDelegate::moreButtonRect(rect).bottomLeft()));
                break;
            case PurchaseRowDelegate::Part::view:
            case PurchaseRowDelegate::Part::row:
                emit viewRequested(orderIdAt(index.row()));
                break;
        }
        return true;
    }
    if (watched == _view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex index = _view->currentIndex();
        if (!index.isValid()) return false;
        // Shift+F10 is the usual substitute on keyboards without a menu key.
        const bool menuKey =
            key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() & Qt::ShiftModifier);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            emit viewRequested(orderIdAt(index.row()));
            return true;
        }
        if (menuKey) {
            // There is no pointer position to use, so the menu opens at the middle of the current
            // row.
            openMenu(index.row(), _view->viewport()->mapToGlobal(_view->visualRect(index).center()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pos
