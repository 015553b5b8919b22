/*
 * Offers the discounts a basket may take and answers with the token of the chosen one, not with an
 * amount. The options are built from the settings, and each list row carries its token as item
 * data, which is how a row and a choice find each other. select() is the one place that changes
 * the choice: it records the token, moves the check mark and prices the preview. apply() copies
 * the recorded token into the answer and accepts; cancelling leaves the answer unset.
 */
#include "features/sell/basket/sale_discount_dialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "design_system/components/await_dialog.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_enter_submits.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/sell/sell_text.h"
#include "providers/sell/sale_pricing.h"

namespace pos {

// Carries the widgets from the public constructor to the private one. The base class wants the
// content and the buttons as constructor arguments, before any member of this class can be set, so
// they are built first and their pointers passed along. It owns none of them.
struct SaleDiscountDialog::Parts {
    QWidget* content;
    ElidedLabel* intro;
    QListWidget* list;
    QLabel* preview;
    QPushButton* cancel;
    QPushButton* apply;
};

namespace {

// Two lines an option: the title, then its rate or amount in the soft ink; the check mark of the chosen one first.
class DiscountOptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, 56}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // initStyleOption() fills in the row's text and icon, so they are emptied after it. The
        // style then draws just the background with its selection and hover look, and the two
        // lines and the mark are painted by hand over it.
        base.text.clear();
        base.icon = {};
        base.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget* view = option.widget;
        view->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, view);
        const auto& colors = appColors(view);
        // A row 56 high leaves 44 after the margins, so the title and the detail get 22 each.
        const QRect area = option.rect.adjusted(10, 6, -10, -6);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull()) icon.paint(painter, QRect(area.left(), area.center().y() - 10, 20, 20));
        // The text starts 30 pixels in, 20 for the mark and 10 of gap, whether or not the row has
        // a mark; titles stay aligned when the choice moves.
        const QRect text = area.adjusted(30, 0, 0, 0);
        const QStringList lines = index.data(Qt::DisplayRole).toString().split('\n');
        // The view paints its rows with the same painter, so font and pen are put back afterwards.
        painter->save();
        painter->setFont(AppTypography::font(TextRole::titleSmall));
        painter->setPen(color(colors.ink));
        const QFontMetrics titleMetrics(painter->font());
        painter->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(lines.value(0), Qt::ElideRight, text.width()));
        painter->setFont(AppTypography::font(TextRole::bodySmall));
        painter->setPen(color(colors.inkSoft));
        const QFontMetrics detailMetrics(painter->font());
        painter->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          detailMetrics.elidedText(lines.value(1), Qt::ElideRight, text.width()));
        painter->restore();
    }
};

struct DiscountOption {
    std::string token;
    QString title;
    QString detail;
};

// Lists the store default first, then no discount, then the active rules in the order the settings
// give them. A rule's token is the prefix followed by its id, which tells it apart from the two
// fixed choices. Fixed rules show an amount of money, the others a percentage.
std::vector<DiscountOption> discountOptionsFor(const SystemSettings& settings) {
    using sale_pricing::formatDiscountValue;
    const double rate = settings.defaultDiscountRate;
    std::vector<DiscountOption> options{
        {std::string(sale_pricing::kDefaultToken), "Store default",
         rate > 0 ? qs(formatDiscountValue(rate)) + "% basket discount" : QString("No default discount")},
        {std::string(sale_pricing::kNoneToken), "No discount", "Charge the basket at its normal price."}};
    for (const DiscountRule& rule : settings.activeDiscountRules()) {
        options.push_back(
            {std::string(sale_pricing::kRuleTokenPrefix) + rule.id, qs(rule.name),
             rule.type == DiscountType::fixed ? ghs(rule.value) : qs(formatDiscountValue(rule.value)) + "%"});
    }
    return options;
}

}  // namespace

SaleDiscountDialog::SaleDiscountDialog(double subtotal, const SystemSettings& settings, const std::string& selection,
                                       QWidget* parent)
    : SaleDiscountDialog(
          [] {
              // This runs before the base class is constructed, so nothing in here may use the
              // dialog itself. That is why the signals are connected only in the private
              // constructor.
              Parts parts{};
              parts.content = new QWidget;
              auto* column = new QVBoxLayout(parts.content);
              column->setContentsMargins(0, 0, 0, 0);
              column->setSpacing(12);
              parts.intro = new ElidedLabel(TextRole::bodyMedium);
              parts.intro->setMaxLines(3);
              column->addWidget(parts.intro);
              parts.list = new QListWidget;
              parts.list->setObjectName("sale-discount-options");
              parts.list->setAccessibleName("Discount options");
              parts.list->setIconSize(QSize(20, 20));
              // A view does not take ownership of its delegate; having the list as parent is what
              // frees it.
              parts.list->setItemDelegate(new DiscountOptionDelegate(parts.list));
              parts.list->setMinimumHeight(200);
              parts.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
              column->addWidget(parts.list, 1);
              auto* box = new SurfaceBox([](const QWidget* self) {
                  const auto& colors = appColors(self);
                  return BoxStyle{.fill = color(colors.surfaceMuted), .border = color(colors.stroke), .radius = 10};
              });
              auto* boxRow = new QVBoxLayout(box);
              boxRow->setContentsMargins(14, 10, 14, 10);
              parts.preview = new QLabel;
              parts.preview->setObjectName("sale-discount-preview");
              parts.preview->setFont(AppTypography::font(TextRole::titleSmall, 700));
              boxRow->addWidget(parts.preview);
              column->addWidget(box);
              parts.cancel = new QPushButton("Cancel");
              parts.cancel->setObjectName("sale-discount-cancel");
              parts.apply = new QPushButton("Apply discount");
              parts.apply->setObjectName("sale-discount-apply");
              setButtonVariant(parts.apply, ButtonVariant::filled);
              return parts;
          }(),
          subtotal, settings, selection, parent) {}

SaleDiscountDialog::SaleDiscountDialog(Parts parts, double subtotal, const SystemSettings& settings,
                                       const std::string& selection, QWidget* parent)
    : AppAdaptiveDialog(parent, {.title = "Sale discount",
                                 .content = parts.content,
                                 .actions = {parts.cancel, parts.apply},
                                 .icon = AppIcon::chart,
                                 .maxWidth = 480,
                                 .maxHeight = 520,
                                 .onSubmit = [this] { apply(); }}),
      _subtotal(subtotal),
      _settings(settings),
      _selected(selection),
      _list(parts.list),
      _preview(parts.preview) {
    parts.intro->setText("Choose one approved discount for this basket. The current subtotal is " + ghs(subtotal) +
                         ".");
    for (const DiscountOption& option : discountOptionsFor(_settings)) {
        // Creating the item with the list as parent also appends it. The line break separates the
        // two lines the delegate paints; the accessible text uses a full stop instead, so it reads
        // as two sentences.
        auto* item = new QListWidgetItem(option.title + "\n" + option.detail, _list);
        item->setData(Qt::UserRole, qs(option.token));
        item->setData(Qt::AccessibleTextRole, option.title + ". " + option.detail);
    }
    // The rows must exist by now, because the choice is found by comparing tokens. If none
    // matches, for instance when the rule is no longer active, no row is marked and the token
    // given stays recorded until another is picked.
    select(selection);
    // Selection, not the current row: focusing an unmarked list makes its first row current without choosing it.
    connect(_list, &QListWidget::itemSelectionChanged, this, [this] {
        const auto chosen = _list->selectedItems();
        // An emptied selection is ignored, so the last choice remains in force.
        if (!chosen.isEmpty()) select(chosen.front()->data(Qt::UserRole).toString().toStdString());
    });
    connect(_list, &QListWidget::itemActivated, this, [this] { apply(); });
    connect(parts.cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(parts.apply, &QPushButton::clicked, this, &SaleDiscountDialog::apply);
    _list->setFocus(Qt::OtherFocusReason);
}

QString SaleDiscountDialog::previewText() const { return _preview->text(); }

QCoro::Task<std::optional<std::string>> SaleDiscountDialog::ask(QWidget* parent, double subtotal,
                                                                const SystemSettings& settings,
                                                                const std::string& selection) {
    // This is a plain function that returns the task, not a coroutine: the dialog is built from
    // the arguments before ask() returns.
    return awaitDialogAnswer(new SaleDiscountDialog(subtotal, settings, selection, parent));
}

void SaleDiscountDialog::select(const std::string& token) {
    _selected = token;
    const QColor mark = color(appColors(this).primary);
    for (int row = 0; row < _list->count(); ++row) {
        QListWidgetItem* item = _list->item(row);
        const bool chosen = item->data(Qt::UserRole).toString().toStdString() == token;
        // Every row gets its icon set again, so the row chosen before loses its mark in the same
        // pass.
        item->setIcon(appIcon(chosen ? AppIcon::checkCircle : AppIcon::none, mark, 20));
        // A row the user picked is already selected; this step serves a choice made from code,
        // such as the initial one. Blocking the list's signals stops the change from coming back
        // through itemSelectionChanged into select().
        if (chosen && !item->isSelected()) {
            const QSignalBlocker quiet(_list);
            _list->setCurrentItem(item);
        }
    }
    // The amount comes from the pricing code for this token and subtotal, so no discount
    // arithmetic is repeated here.
    const double amount = sale_pricing::resolveDiscount(token, _subtotal, _settings).amount;
    _preview->setText("Discount now: " + ghs(amount));
    _preview->setAccessibleName(_preview->text());
}

void SaleDiscountDialog::apply() {
    // Accepting an unchanged choice still answers with its token; callers can tell that from a
    // cancel, which gives none.
    _answer = _selected;
    accept();
}

}  // namespace pos
