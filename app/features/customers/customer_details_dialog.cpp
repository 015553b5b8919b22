/*
 * Builds the dialog that shows one customer's contact data, balances, receivable aging and
 * receipts, and that answers with the action the user picked. What it displays comes from the
 * input passed to the constructor; the dialog loads nothing itself and carries out none of the
 * actions. The constructor stacks the sections made by the build methods in one scrolling column
 * and puts that into a frame. Action buttons store their choice in shared state and then accept,
 * while the close button rejects without storing one. The input also decides which buttons appear
 * and whether editing is enabled.
 */
#include "features/customers/customer_details_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time_text.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/customers/customer_directory_model.h"

namespace pos {
namespace {

// Turns whole minor units into an amount for display, 12345 becoming 123.45. Decisions such as
// whether something is outstanding are made on the integers, before this division.
QString detailsMinorMoney(std::int64_t minor) { return customerMoneyText(static_cast<double>(minor) / 100.0); }
// A missing value, an empty one and one made only of spaces all come out as the same dash.
QString detailsTrimmedOrDash(const std::optional<std::string>& text) {
    const QString value = text ? QString::fromStdString(*text).trimmed() : QString();
    return value.isEmpty() ? QStringLiteral("\u2014") : value;
}

// The token names a palette entry rather than a fixed colour; with a null token the label keeps
// the colour it already has. Bold is set on a copy of the label's own font, so the size that came
// with the role is kept.
ElidedLabel* detailsLabel(const QString& text, TextRole role, QRgb AppSemanticColors::*token = nullptr, bool bold = false) {
    auto* shown = new ElidedLabel(text, role);
    if (token) shown->setColorToken(token);
    if (bold) {
        QFont font = shown->font();
        font.setBold(true);
        shown->setFont(font);
    }
    return shown;
}

// Role and inset can be changed because the box is used in two densities: three wide ones for the
// totals, and five narrow ones side by side for the aging.
QWidget* detailsStatBox(const QString& caption, const QString& value, TextRole valueRole = TextRole::titleSmall,
                        int inset = 8) {
    // The style is a function of the widget it is handed, so the colours come from that widget's
    // palette and not from values captured here.
    auto* box = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{.fill = color(c.surfaceCard), .border = color(c.stroke), .radius = 8};
    });
    // Joins the two labels into one phrase, so that a screen reader gets the figure together with
    // its meaning.
    box->setAccessibleName(caption + QStringLiteral(": ") + value);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(inset, 6, inset, 6);
    column->setSpacing(2);
    column->addWidget(detailsLabel(caption, TextRole::bodySmall, &AppSemanticColors::inkMuted));
    column->addWidget(detailsLabel(value, valueRole, nullptr, true));
    return box;
}

// The new label has no parent yet, so the palette is taken from the scope widget passed in. The
// pixmap is drawn once in that colour. The label is 4 pixels larger than the icon each way: an
// icon of 20 sits in a square of 24.
QLabel* detailsIconLabel(QWidget* scope, AppIcon icon, QRgb AppSemanticColors::*token, int size = 20) {
    auto* shown = new QLabel;
    shown->setPixmap(iconPixmap(icon, color(appColors(scope).*token), size));
    shown->setFixedSize(size + 4, size + 4);
    return shown;
}

}  // namespace

// The input is moved into _in before the body runs, and the build methods read it from there.
// Their calls below also set the order of the sections on screen.
CustomerDetailsDialog::CustomerDetailsDialog(QWidget* parent, CustomerDetailsInput input)
    : AppDialog(parent), _in(std::move(input)) {
    setObjectName(QStringLiteral("customer-details-dialog"));
    setAccessibleName(QStringLiteral("Customer details"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildHero());
    column->addWidget(buildContact());
    // The aging section exists only when the statement has entries, so code that uses _aging must
    // allow for a customer without one.
    if (!_in.statement.entries.empty()) column->addWidget(_aging = buildAging());
    auto* heading = new QHBoxLayout;
    heading->addWidget(detailsLabel(QStringLiteral("Purchase history"), TextRole::titleSmall, nullptr, true), 1);
    // Only a count of exactly one drops the plural: "0 receipts", "1 receipt", "2 receipts".
    const auto count = _in.history.size();
    auto* receipts = detailsLabel(QString::number(count) + QStringLiteral(" receipt") + (count == 1 ? "" : "s"),
                           TextRole::bodySmall, &AppSemanticColors::inkMuted);
    receipts->setObjectName(QStringLiteral("customer-details-receipt-count"));
    heading->addWidget(receipts);
    column->addLayout(heading);
    column->addWidget(buildHistory(), 1);
    // The whole panel scrolls, so a short window still reaches every receipt. Its height is 68 % of the window's,
    // held between 360 and 680, and never more than the window leaves for it.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("customer-details-body"));
    scroll->setAccessibleName(QStringLiteral("Customer details"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Set on the widget, in addition to the layout's zero margins, to leave a gap between the
    // content and the vertical scroll bar.
    content->setContentsMargins(0, 0, 10, 0);
    scroll->setWidget(content);
    // Sizes follow the window the dialog belongs to; without a parent, hostWindowSize supplies a
    // size instead.
    const QSize window = parent ? parent->window()->size() : hostWindowSize(this);
    const int tallest = std::min(kMaxHeight, window.height() - 32) - kFrameChrome;
    // A window 500 high gives 340, raised to 360; one of 800 gives 544; one of 1200 gives 816, cut
    // to 680. The limit from the line above is applied after that. The outer max comes last, so on
    // a very low window the floor of 200 wins over that limit.
    scroll->setFixedHeight(std::max(200, std::min(std::clamp(window.height() * 68 / 100, 360, 680), tallest)));
    // Takes the smaller of the two widths so that a narrow window is not overrun: at a window
    // width of 480 the minimum is at most 384.
    scroll->setMinimumWidth(std::min(kMaxWidth - 48, window.width() - 96));

    auto* close = new QPushButton;
    close->setObjectName(QStringLiteral("customer-details-close"));
    close->setAccessibleName(QStringLiteral("Close customer details"));
    close->setToolTip(QStringLiteral("Close customer details"));
    close->setFixedSize(36, 36);
    setButtonVariant(close, ButtonVariant::text);
    setThemedIcon(close, AppIcon::close, 18, &AppSemanticColors::inkSoft);
    // Goes straight to reject, so _answer is left as it was, unlike with the buttons from
    // addAction.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* frame = new AppDialogFrame(QStringLiteral("Customer details"), AppIcon::person, scroll, kMaxWidth);
    frame->setSubtitle(QString::fromStdString(_in.customer.name));
    frame->setMaxHeight(kMaxHeight);
    frame->setActions({close});
    setBody(frame);
    new AppDialogKeyboardScope(this, [this] { reject(); }, nullptr, true);
}

// Makes a button that ends the dialog with the given action. Object name, icon and enabled state
// are left to the caller, who must also put the button into a layout.
QPushButton* CustomerDetailsDialog::addAction(CustomerDetailsAction action, const QString& text, bool filled) {
    auto* button = new QPushButton(text);
    button->setAccessibleName(text);
    setButtonVariant(button, filled ? ButtonVariant::filled : ButtonVariant::outlined);
    connect(button, &QPushButton::clicked, this, [this, action] {
        // The answer has to be stored before accept(), because accepting finishes the dialog and
        // whoever waits for it may then read the answer.
        _answer = action;
        accept();
    });
    _buttons.emplace_back(action, button);
    return button;
}

// Returns null for an action that was not offered, such as recordPayment for a customer who owes
// nothing, so callers must check the result. Edit and useForSale are added for every customer.
QPushButton* CustomerDetailsDialog::actionButton(CustomerDetailsAction action) const {
    for (const auto& [kind, button] : _buttons) {
        if (kind == action) return button;
    }
    return nullptr;
}

// Builds the top part: name, totals, action buttons and the credit line. All calls to addAction
// are made here, so this method decides what the dialog can answer.
QWidget* CustomerDetailsDialog::buildHero() {
    const Customer& customer = _in.customer;
    auto* hero = new QWidget;
    auto* column = new QVBoxLayout(hero);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    auto* avatar = new QLabel(customerInitials(QString::fromStdString(customer.name)));
    avatar->setObjectName(QStringLiteral("customer-details-avatar"));
    avatar->setAccessibleName(QStringLiteral("Initials ") + avatar->text());
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    const AppSemanticColors& c = appColors(parentWidget());
    avatar->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:8px;font-weight:bold;")
                              .arg(color(c.primary).name(), onPrimary(c).name()));
    top->addWidget(avatar);
    auto* names = new QVBoxLayout;
    names->addWidget(detailsLabel(QString::fromStdString(customer.name), TextRole::titleMedium, nullptr, true));
    const QString email = customer.email ? QString::fromStdString(*customer.email).trimmed() : QString();
    // A blank email counts as none, and the contact summary takes its place under the name.
    names->addWidget(detailsLabel(email.isEmpty() ? customerContactSummary(customer) : email, TextRole::bodySmall,
                           &AppSemanticColors::inkSoft));
    top->addLayout(names, 1);
    QPushButton* edit = addAction(CustomerDetailsAction::edit, QStringLiteral("Edit"), false);
    edit->setObjectName(QStringLiteral("customer-details-edit"));
    setThemedIcon(edit, _in.writeBlockedReason ? AppIcon::lock : AppIcon::edit, 18, &AppSemanticColors::inkSoft);
    // Edit stays in place when writing is blocked, but disabled, with a lock and the reason as its
    // tooltip. The payment button is left out altogether in that case.
    edit->setEnabled(!_in.writeBlockedReason);
    if (_in.writeBlockedReason) edit->setToolTip(*_in.writeBlockedReason);
    top->addWidget(edit);
    column->addLayout(top);

    auto* stats = new QHBoxLayout;
    // Counts each entry of the history, refunds included, and so matches the receipt count in the
    // heading further down.
    stats->addWidget(detailsStatBox(QStringLiteral("Total purchases"), QString::number(_in.history.size())), 1);
    stats->addWidget(detailsStatBox(QStringLiteral("Net spend"), customerMoneyText(_in.netSpend)), 1);
    stats->addWidget(detailsStatBox(QStringLiteral("Outstanding"), detailsMinorMoney(_in.outstandingMinor)), 1);
    column->addLayout(stats);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    // Stays null unless statements are offered. The row is added after the main actions, which
    // places the statement buttons beneath them.
    QHBoxLayout* statementRow = nullptr;
    // A balance of zero or below offers no payment.
    if (!_in.writeBlockedReason && _in.outstandingMinor > 0) {
        QPushButton* pay = addAction(CustomerDetailsAction::recordPayment, QStringLiteral("Record payment"), false);
        pay->setObjectName(QStringLiteral("customer-details-pay"));
        setThemedIcon(pay, AppIcon::receipt, 18, &AppSemanticColors::inkSoft);
        actions->addWidget(pay);
    }
    // Both conditions are needed: the permission, and at least one entry to put on a statement.
    // The page's flows test the permission again when they run.
    const bool statements = _in.mayUseReports && !_in.statement.entries.empty();
    if (statements) {
        statementRow = new QHBoxLayout;
        statementRow->addStretch(1);
        QPushButton* csv = addAction(CustomerDetailsAction::statementCsv, QStringLiteral("Statement CSV"), false);
        csv->setObjectName(QStringLiteral("customer-details-statement-csv"));
        setThemedIcon(csv, AppIcon::download, 18, &AppSemanticColors::inkSoft);
        statementRow->addWidget(csv);
        QPushButton* print = addAction(CustomerDetailsAction::printStatement, QStringLiteral("Print statement"), false);
        print->setObjectName(QStringLiteral("customer-details-print"));
        setThemedIcon(print, AppIcon::print, 18, &AppSemanticColors::inkSoft);
        statementRow->addWidget(print);
    }
    // Offered whatever the blocked reason or the balance, and the only filled button, which marks
    // it as the main action.
    QPushButton* use = addAction(CustomerDetailsAction::useForSale, QStringLiteral("Use for sale"), true);
    use->setObjectName(QStringLiteral("customer-details-use"));
    setThemedIcon(use, AppIcon::cart, 18, onPrimary);
    actions->addWidget(use);
    column->addLayout(actions);
    if (statementRow) column->addLayout(statementRow);
    // The remaining credit is in minor units and the limit is already a full amount, so they take
    // different formatters; swapping them would be wrong by a factor of 100. Missing terms read as
    // "0-day terms".
    if (customer.creditEnabled) {
        auto* credit = detailsLabel(QStringLiteral("Credit available ") + detailsMinorMoney(_in.creditRemainingMinor) +
                                 QStringLiteral(" of ") + customerMoneyText(customer.creditLimitAmount) +
                                 QStringLiteral(" \u00b7 ") + QString::number(customer.creditTermsDays.value_or(0)) +
                                 QStringLiteral("-day terms"),
                             TextRole::bodySmall, &AppSemanticColors::inkSoft);
        credit->setObjectName(QStringLiteral("customer-details-credit"));
        column->addWidget(credit);
    }
    return hero;
}

// Phone and email are shown for every customer, with a dash where there is none. Address and note
// stay folded away behind a toggle.
QWidget* CustomerDetailsDialog::buildContact() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* chips = new QHBoxLayout;
    // The two share the row and wrap: a number or email cut short cannot be called or written to.
    const auto chip = [this](AppIcon icon, const QString& caption, const std::optional<std::string>& value) {
        auto* row = new QHBoxLayout;
        // Aligned to the top so that the icon stays beside the first line when the text wraps.
        row->addWidget(detailsIconLabel(parentWidget(), icon, &AppSemanticColors::inkSoft, 16), 0, Qt::AlignTop);
        auto* text = detailsLabel(caption + QStringLiteral(": ") + detailsTrimmedOrDash(value), TextRole::bodySmall);
        text->setMaxLines(3);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(text, 1);
        return row;
    };
    chips->addLayout(chip(AppIcon::info, QStringLiteral("Phone"), _in.customer.phone), 1);
    chips->addLayout(chip(AppIcon::info, QStringLiteral("Email"), _in.customer.email), 1);
    column->addLayout(chips);
    // One of the two with real text is enough to bring up the toggle. Both rows are then built, so
    // the other one shows a dash.
    const bool more = (_in.customer.address && !text::isBlank(*_in.customer.address)) ||
                      (_in.customer.notes && !text::isBlank(*_in.customer.notes));
    if (more) {
        auto* toggle = new QPushButton(QStringLiteral("More details"));
        toggle->setObjectName(QStringLiteral("customer-details-more"));
        toggle->setCheckable(true);
        setButtonVariant(toggle, ButtonVariant::text);
        auto* details = new QWidget;
        auto* rows = new QVBoxLayout(details);
        rows->setContentsMargins(8, 0, 0, 0);
        // Both pairs must have the same type, or the braced list would not compile. The values are
        // copied into it, which is harmless as the labels keep only the finished text.
        for (const auto& [caption, value] : {std::pair{QStringLiteral("Address"), _in.customer.address},
                                             std::pair{QStringLiteral("Note"), _in.customer.notes}}) {
            auto* line = detailsLabel(caption + QStringLiteral(": ") + detailsTrimmedOrDash(value), TextRole::bodySmall);
            line->setMaxLines(2);
            rows->addWidget(line);
        }
        // Hidden from the start to agree with the unchecked toggle. From then on the toggled
        // signal passes its checked state directly to setVisible.
        details->hide();
        connect(toggle, &QPushButton::toggled, details, &QWidget::setVisible);
        column->addWidget(toggle, 0, Qt::AlignLeft);
        column->addWidget(details);
    }
    return panel;
}

// Shows how late the customer's debt is: a banner with the overall state, then one box per age
// range. The constructor calls it only for a statement with entries.
QWidget* CustomerDetailsDialog::buildAging() {
    const CustomerReceivableAgingSnapshot& aging = _in.statement.aging;
    const std::int64_t overdue = aging.overdueMinor();
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("customer-details-aging"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // With 12550 overdue in minor units and the oldest 17 days late, the banner gives the amount
    // for 125.50 and "oldest 17 day(s)". At zero it reads as current, and tone and icon below turn
    // on the same test.
    const QString headline = overdue > 0 ? QStringLiteral("Receivable overdue ") + detailsMinorMoney(overdue) +
                                               QStringLiteral(" \u00b7 oldest ") +
                                               QString::number(aging.oldestOverdueDays) + QStringLiteral(" day(s)")
                                         : QStringLiteral("Receivable is current");
    auto* banner = new SyncBanner(headline, QString(), overdue > 0 ? StatusTone::warning : StatusTone::success,
                                  overdue > 0 ? AppIcon::warning : AppIcon::hourglass, true);
    banner->setObjectName(QStringLiteral("customer-details-aging-banner"));
    column->addWidget(banner);
    auto* buckets = new QHBoxLayout;
    // Listed from not yet due to longest overdue, which is also the order on screen from left to
    // right.
    const std::pair<QString, std::int64_t> boxes[] = {{QStringLiteral("Current"), aging.currentMinor},
                                                      {QStringLiteral("1-30"), aging.overdue1To30Minor},
                                                      {QStringLiteral("31-60"), aging.overdue31To60Minor},
                                                      {QStringLiteral("61-90"), aging.overdue61To90Minor},
                                                      {QStringLiteral("90+"), aging.overdue90PlusMinor}};
    buckets->setSpacing(4);
    for (const auto& [caption, minor] : boxes) {
        // The equal stretch gives the five boxes the same share of the row, whatever their
        // amounts.
        buckets->addWidget(detailsStatBox(caption, detailsMinorMoney(minor), TextRole::bodySmall, 5), 1);
    }
    column->addLayout(buckets);
    // This balance fits none of the five boxes, so it gets a line of its own, and only when there
    // is something to show.
    if (aging.noTermsMinor > 0) {
        column->addWidget(detailsLabel(
            QStringLiteral("Historical balance without terms: ") + detailsMinorMoney(aging.noTermsMinor),
            TextRole::bodySmall, &AppSemanticColors::inkSoft));
    }
    return panel;
}

// Lists the receipts in the order of the input, without sorting. Each sale gets its own row of
// widgets up front, so the cost of opening grows with the length of the history.
QWidget* CustomerDetailsDialog::buildHistory() {
    if (_in.history.empty()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("customer-details-history-empty"));
        auto* column = new QVBoxLayout(empty);
        // This stretch and the one after the text share the spare height, which centres the
        // message.
        column->addStretch(1);
        column->addWidget(detailsIconLabel(parentWidget(), AppIcon::receipt, &AppSemanticColors::inkMuted, 28), 0,
                          Qt::AlignHCenter);
        auto* text = detailsLabel(QStringLiteral("No receipts yet."), TextRole::bodyMedium, &AppSemanticColors::inkSoft);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch(1);
        return empty;
    }
    auto* rows = new QWidget;
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 8, 0);
    list->setSpacing(0);
    for (const Sale& sale : _in.history) {
        auto* tile = new QWidget;
        // The sale's id goes into the name so that a single row can be found among its siblings.
        tile->setObjectName(QStringLiteral("customer-history-") + QString::fromStdString(sale.id));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(4, 8, 4, 8);
        // Looks at the status of this entry alone. A returned sale gets the warning colour, while
        // a refund entry gets it only if its own status says so.
        const bool refunded = sale.status == SaleStatus::refunded;
        auto* icon = detailsIconLabel(parentWidget(), AppIcon::receipt,
                               refunded ? &AppSemanticColors::warning : &AppSemanticColors::success);
        icon->setObjectName(refunded ? QStringLiteral("warning-tint") : QStringLiteral("success-tint"));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->addWidget(detailsLabel(QString::fromStdString(receiptNumberForSale(sale)), TextRole::bodyMedium, nullptr, true));
        QString kind;
        // Tested first, so an entry that is itself a refund is never labelled "Refunded sale". A
        // link to an original sale is enough, and so is a negative total: -20.00 without a link
        // still reads "Refund". A blank link does not count.
        if ((sale.originalSaleId && !text::isBlank(*sale.originalSaleId)) || sale.totalAmount < 0) {
            kind = QStringLiteral("Refund");
        } else if (refunded) {
            kind = QStringLiteral("Refunded sale");
        }
        const QString when = QString::fromStdString(formatDateTime(sale.createdAt.toLocal()));
        // An ordinary sale has an empty kind and shows just its local date and time, without the
        // bullet.
        auto* line = detailsLabel(kind.isEmpty() ? when : kind + QStringLiteral(" \u2022 ") + when, TextRole::bodySmall,
                           &AppSemanticColors::inkSoft);
        line->setObjectName(QStringLiteral("customer-history-line"));
        texts->addWidget(line);
        row->addLayout(texts, 1);
        // The sale's total is already a full amount, so it is formatted as it is and not divided
        // by 100.
        row->addWidget(detailsLabel(customerMoneyText(sale.totalAmount), TextRole::bodyMedium, nullptr, true));
        list->addWidget(tile);
    }
    // Takes up the height left over, so a short list stays at the top instead of spreading out.
    list->addStretch(1);
    rows->setObjectName(QStringLiteral("customer-details-history"));
    rows->setAccessibleName(QStringLiteral("Purchase history"));
    return rows;
}

}  // namespace pos
