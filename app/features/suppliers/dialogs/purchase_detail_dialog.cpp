/*
 * Builds a read-only dialog for one supplier order. The constructor first reads the returned
 * units, payments and ledger figures into members, then the build methods turn these and the
 * order's copy into widgets, so the reads must stay ahead of the builds. The sections stand in one
 * scrolled column: hero, facts, note, payments and lines, with the note and payments left out when
 * there are none. Facts are first collected as label and value pairs, which serve both the widgets
 * and the lookup by label. Tiles and the hero rearrange themselves by width.
 */
#include "features/suppliers/dialogs/purchase_detail_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core_domain/text.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/expandable_section.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/suppliers/display/purchase_display.h"
#include "providers/demo_pos_controller.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos {

namespace {

// The view carries its own length and need not end in a null character, so the size is passed
// along with the pointer.
QString labelOf(SupplierPaymentMethod method) {
    const std::string_view text = label(method);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A missing value and one made only of blanks both give an empty string, so callers need a single
// isEmpty() test to leave a row out.
QString trimmedText(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(text::trim(*value)) : QString();
}

// Name over SKU beside the line's facts (the facts twice as wide) from 640 px, the facts under the name below.
class DetailLineTile : public SurfaceBox {
public:
    // `details` may be null, and the tile then ends after the name and facts. The colours are
    // looked up through the widget handed to the style function, not fixed here.
    DetailLineTile(QWidget* name, QWidget* facts, QWidget* details)
        : SurfaceBox([](const QWidget* self) {
              const AppSemanticColors& c = appColors(self);
              return BoxStyle{.fill = color(c.surfaceCard), .border = color(c.stroke), .radius = 8};
          }),
          _name(name),
          _facts(facts) {
        setObjectName(QStringLiteral("purchase-detail-line"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 8, 10, 8);
        column->setSpacing(4);
        // A plain QBoxLayout rather than a QHBoxLayout, because resizeEvent turns its direction.
        _row = new QBoxLayout(QBoxLayout::LeftToRight);
        _row->setSpacing(12);
        _row->addWidget(_name, 1);
        _row->addWidget(_facts, 2);
        column->addLayout(_row);
        if (details) column->addWidget(details);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        SurfaceBox::resizeEvent(event);
        // The tile's own width decides, not the window's: 640 puts the facts beside the name, 639
        // puts them below.
        const bool beside = width() >= PurchaseDetailDialog::kLineFactsBesideFrom;
        const auto direction = beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Set only on a real change: setting a direction invalidates the layout, which would
        // otherwise be redone for every pixel of a resize.
        if (_row->direction() != direction) _row->setDirection(direction);
    }

private:
    QWidget* _name;
    QWidget* _facts;
    QBoxLayout* _row;
};

// The facts arrive without a parent; adding them to the flow hands them to the host, which the
// caller must place in a layout of its own.
QWidget* factsFlow(const std::vector<PurchaseCompactFact*>& facts) {
    auto* host = new QWidget;
    auto* flow = new EndFlowLayout(12, host);
    flow->setStartAligned(true);
    for (PurchaseCompactFact* fact : facts) flow->addWidget(fact);
    return host;
}

}  // namespace

// The order is copied, so the caller's may change or go while the dialog is open. The supplier
// orders are kept by reference and must outlive the dialog.
PurchaseDetailDialog::PurchaseDetailDialog(QWidget* parent, DemoPosController& controller, const Purchase& order)
    : AppDialog(parent), _orders(controller.supplierOrders()), _order(order) {
    setObjectName(QStringLiteral("purchase-detail-dialog"));
    const QString title = purchaseDisplayLabel(_order);
    setAccessibleName(title);
    // Read before the first section is built: the units feed the status and the "Returned" fact,
    // the payments decide whether their section exists.
    _returnedUnits = _orders.supplierReturnedUnitsForPurchase(_order);
    _payments = _orders.supplierPaymentsForPurchase(_order);
    // The five figures are taken as one: the member is assigned only after all calls have
    // returned, so a throw in any of them can't leave half a ledger on show.
    try {
        _ledger = PurchaseLedgerFigures{
            .creditMinor = _orders.supplierReturnCreditMinorForPurchase(_order),
            .paidMinor = _orders.supplierPaidMinorForPurchase(_order),
            .balanceMinor = _orders.supplierOutstandingMinorForPurchase(_order),
            .payableText = QString::fromStdString(_orders.supplierPayableAgingLabel(_order)),
            .agingBucket = QString::fromStdString(_orders.supplierPayableAgingBucket(_order))};
    } catch (const std::exception&) {
        _ledger.reset();  // an order the ledger cannot count shows without its ledger figures
    }
    // The units returned take part in the status, so it can't be worked out from the order alone.
    const PurchaseOperationalStatus status = purchaseOperationalStatus(_order, _returnedUnits);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 10, 0);
    column->setSpacing(12);
    // The tone crosses the header's declaration as an int, and buildHero casts it back to
    // StatusTone.
    column->addWidget(buildHero(status.label, static_cast<int>(status.tone)));
    column->addWidget(buildFacts());
    // Trimming only decides whether there is a note to show; the label gets the text as saved,
    // with its own spacing. The test also guards the dereference of the optional below.
    if (const QString note = trimmedText(_order.notes); !note.isEmpty()) {
        auto* box = new SurfaceBox([](const QWidget* self) {
            return BoxStyle{.fill = color(appColors(self).surfaceMuted), .radius = 8};
        });
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(10, 8, 10, 8);
        auto* text = new ElidedLabel(QString::fromStdString(*_order.notes), TextRole::bodySmall);
        text->setMaxLines(3);
        text->setColorToken(&AppSemanticColors::inkSoft);
        boxLayout->addWidget(text);
        column->addWidget(new ExpandableSection(QStringLiteral("Order note"), box));
    }
    if (!_payments.empty()) column->addWidget(buildPayments());
    auto* itemsHeading = new ElidedLabel(QStringLiteral("Items"), TextRole::titleSmall);
    itemsHeading->setRole(TextRole::titleSmall, 800);
    column->addWidget(itemsHeading);
    column->addWidget(buildLines());
    // The stretch takes up spare height, so a short order keeps its sections together at the top.
    column->addStretch(1);

    QScrollArea* scroll = plainScrollArea();
    scroll->setObjectName(QStringLiteral("purchase-detail-body"));
    scroll->setAccessibleName(title);
    scroll->setWidget(content);
    // Sizes are measured on the top-level window of the parent, or on the host window when there
    // is no parent.
    const QSize window = parent ? parent->window()->size() : hostWindowSize(this);
    // The smaller of 66 % of the window and 88 % less 150 px, but at least 200. At 800 px that is
    // min(528, 554) = 528, at 600 px min(396, 378) = 378, and at 300 px the floor gives 200.
    scroll->setFixedHeight(std::max(200, std::min(window.height() * 66 / 100, window.height() * 88 / 100 - 150)));
    // A window 1024 px wide gives min(792, 928) = 792, one of 800 px gives 704, so the body keeps
    // clear of the window's edges.
    scroll->setMinimumWidth(std::min(kMaxWidth - 48, window.width() - 96));

    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(12);
    bodyColumn->addWidget(scroll, 1);
    _close = new QPushButton(QStringLiteral("Close"));
    _close->setObjectName(QStringLiteral("purchase-detail-close"));
    setButtonVariant(_close, ButtonVariant::filled);
    setThemedIcon(_close, AppIcon::checkCircle, 18, onPrimary);
    // Closing is an accept, but nothing is stored for a caller to read.
    connect(_close, &QPushButton::clicked, this, &QDialog::accept);
    bodyColumn->addWidget(_close, 0, Qt::AlignRight);

    _frame = new AppDialogFrame(title, AppIcon::cart, body, kMaxWidth);
    _frame->setSubtitle(QStringLiteral("Supplier, cost, and items."));
    // The same 88 % that the scroll height counts with; change one and the other has to follow, or
    // the body no longer fits in the frame.
    _frame->setMaxHeight(window.height() * 88 / 100);
    setBody(_frame);
}

// Gives the first fact with this exact label, or an empty string when there is none. A fact left
// out by buildFacts thus can't be told from one with an empty value; facts() can tell them apart.
QString PurchaseDetailDialog::factValue(const QString& label) const {
    for (const auto& [name, value] : _facts) {
        if (name == label) return value;
    }
    return {};
}

QWidget* PurchaseDetailDialog::buildHero(const QString& statusLabel, int toneValue) {
    const auto tone = static_cast<StatusTone>(toneValue);
    // The tone is captured by value because the style function outlives this call.
    auto* hero = new SurfaceBox([tone](const QWidget* self) {
        const StatusPalette palette = StatusPalette::fromTheme(self, tone);
        return BoxStyle{.fill = color(palette.background), .border = withOpacity(palette.border, 0.3), .radius = 10};
    });
    hero->setObjectName(QStringLiteral("purchase-detail-hero"));
    // Reference and supplier are the main part, total and status the trailing part;
    // kHeroBesideFrom is the width the layout is given for switching between side by side and
    // stacked.
    auto* row = new AdaptiveRowLayout(kHeroBesideFrom, 16, 8, hero);
    row->setContentsMargins(14, 12, 14, 12);
    auto* left = new QWidget;
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(2);
    auto* reference = new ElidedLabel(QString::fromStdString(_order.reference), TextRole::titleMedium);
    reference->setRole(TextRole::titleMedium, 800);
    reference->setColorSource([tone](const QWidget* self) { return color(StatusPalette::fromTheme(self, tone).foreground); });
    auto* supplier = new ElidedLabel(QString::fromStdString(_order.supplierName), TextRole::bodyMedium);
    supplier->setColorToken(&AppSemanticColors::inkSoft);
    leftColumn->addWidget(reference);
    leftColumn->addWidget(supplier);
    auto* right = new QWidget;
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(6);
    // The amount is the order's subtotal, before any supplier credit or payment; those appear
    // among the facts.
    auto* total = new ElidedLabel(purchaseMoneyText(_order.subtotal()), TextRole::headlineSmall);
    total->setObjectName(QStringLiteral("purchase-detail-total"));
    total->setRole(TextRole::headlineSmall, 900);
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    total->setColorSource([tone](const QWidget* self) { return color(StatusPalette::fromTheme(self, tone).foreground); });
    auto* badge = new StatusBadge(statusLabel, tone, AppIcon::checkCircle);
    badge->setObjectName(QStringLiteral("purchase-detail-status"));
    rightColumn->addWidget(total);
    rightColumn->addWidget(badge, 0, Qt::AlignRight);
    row->setMain(left);
    row->setTrailing(right);
    return hero;
}

// Works in two passes: the first collects label and value pairs in the order shown, the second
// makes a widget for each. It appends to _facts without clearing, so it must run once per dialog.
QWidget* PurchaseDetailDialog::buildFacts() {
    const bool received = _order.status == PurchaseStatus::received;
    const auto add = [this](const QString& label, const QString& value) { _facts.emplace_back(label, value); };
    add(QStringLiteral("Date"), purchaseDateText(_order.purchaseDate));
    if (const QString invoice = trimmedText(_order.supplierInvoiceNumber); !invoice.isEmpty()) {
        add(QStringLiteral("Invoice"), invoice);
    }
    // Three cases: no terms recorded adds no row, 0 reads "Due on order date", and 30 reads "30
    // day(s)".
    if (_order.paymentTermsDays) {
        add(QStringLiteral("Terms"), *_order.paymentTermsDays == 0
                                         ? QStringLiteral("Due on order date")
                                         : QString::number(*_order.paymentTermsDays) + QStringLiteral(" day(s)"));
    }
    if (_order.dueDate) add(QStringLiteral("Due"), purchaseDateText(*_order.dueDate));
    add(QStringLiteral("Items"), purchaseLinesAndUnitsText(_order));
    add(QStringLiteral("Units in"), QString::number(_order.receivedUnitCount()));
    // Shown as a share of the units ordered: 3 returned out of 24 reads "3 / 24". Nothing returned
    // adds no row.
    if (_returnedUnits > 0) {
        add(QStringLiteral("Returned"),
            QString::number(_returnedUnits) + QStringLiteral(" / ") + QString::number(_order.totalUnits()));
    }
    if (_order.receivedAt) add(QStringLiteral("Received"), purchaseDateText(*_order.receivedAt));
    // Needs both a received order and a readable ledger. A draft or waiting order shows no ledger
    // rows even if its figures could be counted.
    if (received && _ledger) {
        add(QStringLiteral("Supplier credit"), purchaseMinorMoneyText(_ledger->creditMinor));
        add(QStringLiteral("Paid"), purchaseMinorMoneyText(_ledger->paidMinor));
        add(QStringLiteral("Balance"), purchaseMinorMoneyText(_ledger->balanceMinor));
        // Only a balance above zero is still payable, so a settled or overpaid order ends at
        // "Balance". The aging row also needs a due date to count from.
        if (_ledger->balanceMinor > 0) {
            add(QStringLiteral("Payable"), _ledger->payableText);
            if (_order.dueDate) add(QStringLiteral("Aging"), _ledger->agingBucket);
        }
    }
    std::vector<PurchaseCompactFact*> shown;
    for (const auto& [label, value] : _facts) {
        // Icons are picked by label text, so renaming a label above means renaming it here too.
        // "Invoice" keeps this first icon, while labels matched by no group, such as "Balance" or
        // "Paid", end at the receipt icon.
        AppIcon icon = AppIcon::info;
        if (label == QStringLiteral("Date") || label == QStringLiteral("Due") || label == QStringLiteral("Terms")) {
            icon = AppIcon::hourglass;
        } else if (label == QStringLiteral("Items") || label == QStringLiteral("Units in") ||
                   label == QStringLiteral("Returned") || label == QStringLiteral("Received")) {
            icon = AppIcon::inventory;
        } else if (label != QStringLiteral("Invoice")) {
            icon = AppIcon::receipt;
        }
        shown.push_back(new PurchaseCompactFact(label, value, icon));
    }
    QWidget* host = factsFlow(shown);
    host->setObjectName(QStringLiteral("purchase-detail-facts"));
    return host;
}

// Makes one row per payment, in the order the payments were read, inside a section that can be
// folded. The constructor calls it only when there is at least one.
QWidget* PurchaseDetailDialog::buildPayments() {
    auto* host = new QWidget;
    auto* rows = new QVBoxLayout(host);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (const SupplierPayment& payment : _payments) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* icon = new QLabel;
        // Cash has an icon of its own; every other method shares the store icon.
        icon->setPixmap(iconPixmap(payment.method == SupplierPaymentMethod::cash ? AppIcon::receipt : AppIcon::store,
                                   color(appColors(this).inkSoft), 20));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* headline = new ElidedLabel(labelOf(payment.method) + QStringLiteral(" \u2022 ") +
                                             purchaseDateText(payment.occurredAt),
                                         TextRole::bodyMedium);
        headline->setRole(TextRole::bodyMedium, 700);
        text->addWidget(headline);
        // A reference that is missing or blank adds no second text line, so the row shrinks to its
        // headline.
        if (const QString reference = trimmedText(payment.externalReference); !reference.isEmpty()) {
            auto* ref = new ElidedLabel(QStringLiteral("Ref: ") + reference, TextRole::bodySmall);
            ref->setObjectName(QStringLiteral("purchase-detail-payment-ref"));
            ref->setColorToken(&AppSemanticColors::inkMuted);
            text->addWidget(ref);
        }
        row->addLayout(text, 1);
        auto* amount = new ElidedLabel(QStringLiteral("GHS ") + purchaseAmountText(payment.amount),
                                       TextRole::bodyMedium);
        amount->setRole(TextRole::bodyMedium, 700);
        row->addWidget(amount, 0, Qt::AlignTop);
        // The row has no parent until now; joining the host's layout gives the host ownership of
        // the icon, texts and amount in it.
        rows->addLayout(row);
    }
    auto* section = new ExpandableSection(
        QStringLiteral("Supplier payments (") + QString::number(_payments.size()) + QStringLiteral(")"), host);
    section->setObjectName(QStringLiteral("purchase-detail-payments"));
    return section;
}

// Gives either the empty state or a column of tiles, one for each order line in saved order.
QWidget* PurchaseDetailDialog::buildLines() {
    if (_order.lines.empty()) {
        auto* empty = new EmptyStateView(AppIcon::warning, QStringLiteral("No items saved"),
                                         QStringLiteral("Add items before receiving stock."), true);
        empty->setObjectName(QStringLiteral("purchase-detail-no-items"));
        // Set only on this path, so emptyItems() stays null for an order with lines.
        _emptyItems = empty;
        return empty;
    }
    auto* host = new QWidget;
    auto* lines = new QVBoxLayout(host);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    for (const PurchaseLine& line : _order.lines) {
        // Asked for each line with its order, so the share returned belongs to this line and not
        // to the whole order.
        const std::int64_t returned = _orders.supplierReturnedQuantityForLine(_order, line);
        std::vector<PurchaseCompactFact*> facts{
            new PurchaseCompactFact(QStringLiteral("Qty"), QString::number(line.quantity), AppIcon::inventory),
            new PurchaseCompactFact(QStringLiteral("Cost each"), purchaseMoneyText(line.unitCost), AppIcon::receipt),
            new PurchaseCompactFact(QStringLiteral("Total"),
                                    purchaseMoneyText(static_cast<double>(line.quantity) * line.unitCost),
                                    AppIcon::chart)};
        if (returned > 0) {
            facts.push_back(new PurchaseCompactFact(
                QStringLiteral("Returned"), QString::number(returned) + QStringLiteral(" / ") + QString::number(line.quantity),
                AppIcon::swapHorizontal));
        }
        QWidget* details = nullptr;
        // One of the two values is enough to open the section, and then both facts are shown: a
        // line with only an expiry reads "Unchanged" for its sell price. With neither, the tile
        // gets a null and skips the section.
        if (line.sellingPrice || line.expiryDate) {
            details = new ExpandableSection(
                QStringLiteral("Line details"),
                factsFlow({new PurchaseCompactFact(QStringLiteral("Sell price"),
                                                   line.sellingPrice ? purchaseMoneyText(*line.sellingPrice)
                                                                     : QStringLiteral("Unchanged"),
                                                   AppIcon::catalog),
                           new PurchaseCompactFact(QStringLiteral("Expiry"),
                                                   line.expiryDate ? purchaseDateText(*line.expiryDate)
                                                                   : QStringLiteral("No expiry"),
                                                   AppIcon::hourglass)}));
        }
        lines->addWidget(new DetailLineTile(
            new PurchaseCell(QString::fromStdString(line.productName), QString::fromStdString(line.sku.value_or("")), false),
            factsFlow(facts), details));
    }
    return host;
}

}  // namespace pos
