/*
 * Two dialogs for taking a payment against a credit receipt: a chooser that picks one open
 * receipt, and a form that collects method, amount, reference and note. Neither records the
 * payment; each puts its result in _answer and then accepts, while cancelling rejects without
 * setting it. The form checks money in whole minor units, and submit validates the amount first,
 * then the reference that non-cash methods need. A failed check shows its message and leaves the
 * form open with its fields as typed.
 */
#include "features/customers/customer_payment_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "core_domain/value_objects/money.h"
#include "design_system/components/captioned_field.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/customer_editor/customer_line_field.h"
#include "features/customers/customer_row_painting.h"

namespace pos {

// Carries widgets that are needed twice, in the options passed to the base class and in the
// members set after it.
struct CustomerPaymentDialog::Parts {
    QWidget* content;
    QPushButton* cancel;
    QPushButton* submit;
};

namespace {

// The order must match both the combo box entries, which are added from this array, and the enum's
// numeric values: submit and the activated handler turn an index into a method here, while
// chooseMethod casts a method back to an index.
constexpr CustomerPaymentMethod kMethods[] = {CustomerPaymentMethod::cash, CustomerPaymentMethod::mobileMoney,
                                              CustomerPaymentMethod::card, CustomerPaymentMethod::bankTransfer,
                                              CustomerPaymentMethod::other};

// Takes minor units, a hundred to the major unit: 1250 is formatted as 12.50.
QString paymentMinorText(std::int64_t minor) {
    return QString::fromStdString(money::formatGhs(static_cast<double>(minor) / 100.0));
}

}  // namespace

QString customerPaymentMethodLabel(CustomerPaymentMethod method) {
    const std::string_view text = label(method);
    // The size is passed because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Delegates so that the widgets exist before the base constructor runs. The base is initialised
// ahead of the members, so they could not be created in the member initialisers and still be part
// of its options.
CustomerPaymentDialog::CustomerPaymentDialog(QWidget* parent, const QString& customerName,
                                             const QString& receiptNumber, std::int64_t outstandingMinor)
    : CustomerPaymentDialog(
          [] {
              Parts parts{.content = new QWidget,
                          .cancel = new QPushButton(QStringLiteral("Cancel")),
                          .submit = new QPushButton(QStringLiteral("Record payment"))};
              parts.cancel->setObjectName(QStringLiteral("customer-payment-cancel"));
              parts.submit->setObjectName(QStringLiteral("customer-payment-submit"));
              setButtonVariant(parts.submit, ButtonVariant::filled);
              return parts;
          }(),
          customerName, receiptNumber, outstandingMinor, parent) {}

CustomerPaymentDialog::CustomerPaymentDialog(Parts parts, const QString& customerName, const QString& receiptNumber,
                                             std::int64_t outstandingMinor, QWidget* parent)
    : AppAdaptiveDialog(parent, {.title = QStringLiteral("Record customer payment"),
                                 .content = parts.content,
                                 .actions = {parts.cancel, parts.submit},
                                 .semanticLabel = QStringLiteral("Record customer payment"),
                                 .maxWidth = 640,
                                 .closeOnEscape = true}),
      _outstandingMinor(outstandingMinor),
      _cancel(parts.cancel),
      _submit(parts.submit) {
    setObjectName(QStringLiteral("customer-payment-dialog"));
    parts.content->setFixedWidth(460);
    auto* column = new QVBoxLayout(parts.content);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(12);
    auto* who = new ElidedLabel(customerName + QStringLiteral(" \u2022 ") + receiptNumber, TextRole::titleSmall);
    who->setObjectName(QStringLiteral("customer-payment-receipt"));
    // A long name wraps rather than cut off the receipt this payment settles.
    who->setMaxLines(3);
    column->addWidget(who);
    auto* outstanding = new ElidedLabel(QStringLiteral("Outstanding ") + paymentMinorText(outstandingMinor),
                                        TextRole::bodyMedium);
    outstanding->setObjectName(QStringLiteral("customer-payment-outstanding"));
    outstanding->setColorToken(&AppSemanticColors::inkSoft);
    column->addWidget(outstanding);

    _method = new QComboBox;
    _method->setObjectName(QStringLiteral("customer-payment-method"));
    _method->setAccessibleName(QStringLiteral("Payment method"));
    _method->setMinimumHeight(36);
    for (CustomerPaymentMethod method : kMethods) _method->addItem(customerPaymentMethodLabel(method));
    column->addWidget(captionedField(QStringLiteral("Payment method"), _method));

    _amount = customerLineField(QStringLiteral("customer-payment-amount"), QStringLiteral("Amount (GHS)"), 24);
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Starts with the full debt, so 4550 outstanding fills in 45.50 and settling everything needs
    // no typing. The text has to stay in a form that the C-locale parse in submit can read.
    _amount->setText(QString::fromStdString(money::formatAmount(static_cast<double>(outstandingMinor) / 100.0)));
    column->addWidget(captionedField(QStringLiteral("Amount (GHS)"), _amount));

    _reference = customerLineField(QStringLiteral("customer-payment-reference"),
                              QStringLiteral("Transaction / reference number"), 80);
    _referenceRow = captionedField(QStringLiteral("Transaction / reference number"), _reference);
    // The combo box starts on its first entry, cash, which takes no reference, so the row starts
    // hidden to match.
    _referenceRow->hide();
    column->addWidget(_referenceRow);

    _note = customerLineField(QStringLiteral("customer-payment-note"), QStringLiteral("Note (optional)"), 160);
    column->addWidget(captionedField(QStringLiteral("Note (optional)"), _note));

    _errorLabel = new ElidedLabel(QString(), TextRole::bodySmall);
    _errorLabel->setObjectName(QStringLiteral("customer-payment-error"));
    _errorLabel->setMaxLines(3);
    _errorLabel->setColorToken(&AppSemanticColors::danger);
    _errorLabel->hide();
    column->addWidget(_errorLabel);

    // activated comes from a user's choice and not from setCurrentIndex, so chooseMethod can set
    // the index without being called again. The index is valid in kMethods because the box has one
    // entry for each element.
    connect(_method, &QComboBox::activated, this, [this](int index) { chooseMethod(kMethods[index]); });
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_submit, &QPushButton::clicked, this, &CustomerPaymentDialog::submit);
    // Waits for the event loop, so that focus is set after the construction is over; selecting the
    // text lets typing replace the suggested amount. With this as context, the call is dropped if
    // the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        _amount->setFocus(Qt::OtherFocusReason);
        _amount->selectAll();
    });
}

// Brings the form in line with a method, whether picked in the box or passed by code. An old error
// is cleared because it may concern the previous method. Going from one non-cash method to another
// keeps the typed reference, while passing through cash loses it.
void CustomerPaymentDialog::chooseMethod(CustomerPaymentMethod method) {
    const int index = static_cast<int>(method);
    // Needed when the call comes from code; after a user's choice the box already shows this
    // index.
    if (_method->currentIndex() != index) _method->setCurrentIndex(index);
    setError({});
    const bool cash = method == CustomerPaymentMethod::cash;
    // A cash payment never carries a reference.
    if (cash) _reference->clear();
    _referenceRow->setVisible(!cash);
}

// Keeps the text and the label in step; an empty string hides the label so it takes no room in the
// column.
void CustomerPaymentDialog::setError(const QString& error) {
    _error = error;
    _errorLabel->setText(error);
    _errorLabel->setVisible(!error.isEmpty());
}

// Checks the fields in order and stops at the first failure, so one error is shown at a time. With
// 5000 minor units outstanding, "50" gives 5000 and passes, while "50.01" gives 5001 and is
// refused as more than the debt.
void CustomerPaymentDialog::submit() {
    bool read = false;
    // Parses with the C locale, so the decimal sign is a point whatever the system's language;
    // blank or unreadable text leaves read false and minor at 0.
    const double amount = QLocale::c().toDouble(_amount->text().trimmed(), &read);
    std::int64_t minor = 0;
    // An infinite value would pass the test for more than zero, so it has to be turned away
    // separately before the conversion.
    if (read && std::isfinite(amount) && amount > 0) {
        try {
            minor = money::roundedMinorUnits(amount);
        } catch (const std::exception&) {
            // An amount that cannot be converted becomes 0 and so gets the same message as any
            // other bad amount.
            minor = 0;
        }
    }
    // The limit is compared in whole minor units, which avoids floating-point differences when the
    // payment equals the debt. An amount that rounds to 0 is refused here too.
    if (minor <= 0 || minor > _outstandingMinor) return setError(kAmountError);
    // currentIndex is -1 when nothing is selected; max turns that into the first method instead of
    // an index before the array.
    const auto method = kMethods[std::max(0, _method->currentIndex())];
    const QString reference = _reference->text().trimmed();
    if (method != CustomerPaymentMethod::cash && reference.isEmpty()) {
        return setError(customerPaymentMethodLabel(method) + QStringLiteral(" requires a transaction/reference number."));
    }
    const QString note = _note->text().trimmed();
    // The amount is rebuilt from the rounded minor units, so the caller gets the value that was
    // checked and not the raw typed one. Blank reference and note become absent values. The answer
    // must be set before accept, which closes the dialog.
    _answer = CustomerPaymentInput{
        .method = method,
        .amount = static_cast<double>(minor) / 100.0,
        .reference = reference.isEmpty() ? std::nullopt : std::optional(reference.toStdString()),
        .note = note.isEmpty() ? std::nullopt : std::optional(note.toStdString())};
    accept();
}

namespace {

// Numbered above Qt::UserRole to stay clear of Qt's own roles; the chooser fills them and the
// delegate reads them.
enum ChoiceRole { SubtitleRole = Qt::UserRole + 1, AmountRole };

// A chooser row: the receipt number in bold over the aging line, the outstanding amount at the right, a divider.
class CreditReceiptDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppSemanticColors& c = appColors(option.widget);
        QPainter& p = *painter;
        p.save();
        paintCustomerRow(p, option, &AppSemanticColors::surfaceElevated);
        const QRect box = option.rect.adjusted(12, 6, -12, -6);
        QFont bold = option.font;
        bold.setBold(true);
        const QString amount = index.data(AmountRole).toString();
        // The amount is measured in the bold font it is drawn in, and the text at the left gets
        // what remains: an amount 70 px wide takes 86 px from it, padding and gap included. Long
        // receipt numbers are cut short before they reach the amount.
        const int amountWidth = QFontMetrics(bold).horizontalAdvance(amount) + 8;
        p.setFont(bold);
        p.setPen(color(c.ink));
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, amount);
        const QRect text = box.adjusted(0, 0, -amountWidth - 8, 0);
        // A 56 px row leaves 44 px inside the insets, so each of the two lines gets 22.
        const QRect top(text.left(), text.top(), text.width(), text.height() / 2);
        p.drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(bold).elidedText(index.data().toString(), Qt::ElideRight, top.width()));
        QFont small = option.font;
        small.setBold(false);
        small.setPointSizeF(small.pointSizeF() * 0.9);
        p.setFont(small);
        p.setPen(color(c.inkSoft));
        const QRect bottom(text.left(), top.bottom(), text.width(), text.height() - top.height());
        p.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(small).elidedText(index.data(SubtitleRole).toString(), Qt::ElideRight, bottom.width()));
        p.restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The chooser works out its list height from the same 56 px, so both must change together.
        return {QStyledItemDelegate::sizeHint(option, index).width(), 56};
    }
};

}  // namespace

// The list and the cancel button are created inside the options, where no name is left to reach
// them by, so the body finds them again as children of the dialog.
CreditReceiptChooserDialog::CreditReceiptChooserDialog(QWidget* parent, std::vector<CreditReceiptChoice> choices)
    : AppAdaptiveDialog(parent,
                        [] {
                            AppAdaptiveDialog::Options options;
                            options.title = QStringLiteral("Choose credit receipt");
                            options.semanticLabel = QStringLiteral("Choose credit receipt");
                            options.content = new QListWidget;
                            options.actions = {new QPushButton(QStringLiteral("Cancel"))};
                            options.maxWidth = 640;
                            return options;
                        }()),
      _choices(std::move(choices)) {
    setObjectName(QStringLiteral("credit-receipt-chooser"));
    _list = findChild<QListWidget*>();
    _list->setObjectName(QStringLiteral("credit-receipt-list"));
    _list->setAccessibleName(QStringLiteral("Open credit receipts"));
    _list->setFixedWidth(460);
    _list->setFrameShape(QFrame::NoFrame);
    // Items are added in the order of _choices and must stay so, because choose uses the list row
    // as an index into it.
    for (const CreditReceiptChoice& choice : _choices) {
        auto* item = new QListWidgetItem(choice.receiptNumber);
        item->setData(SubtitleRole, choice.subtitle);
        item->setData(AmountRole, paymentMinorText(choice.outstandingMinor));
        // Joins the three painted pieces into one text, since the subtitle and amount are in
        // custom roles that a screen reader does not look at.
        item->setData(Qt::AccessibleTextRole, choice.receiptNumber + QStringLiteral(", ") + choice.subtitle +
                                                  QStringLiteral(", ") + paymentMinorText(choice.outstandingMinor));
        _list->addItem(item);
    }
    _list->setItemDelegate(new CreditReceiptDelegate(_list));
    // Fits the list to its rows up to a limit: 3 receipts give 172 px, 6 give 340, and 7 would
    // need 396, so from there it stays at 360 and scrolls.
    _list->setFixedHeight(std::min(360, 56 * static_cast<int>(_choices.size()) + 4));
    // Makes the first receipt current so the keyboard can choose it at once.
    _list->setCurrentRow(0);
    // Takes the first push button found in the dialog, so Cancel has to remain the first one.
    auto* cancel = findChild<QPushButton*>();
    cancel->setObjectName(QStringLiteral("credit-receipt-cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Activation covers the keyboard and the next connection covers a plain click, so one click is
    // enough even where the platform activates items on a double click.
    connect(_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { choose(_list->row(item)); });
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(_list->row(item)); });
}

void CreditReceiptChooserDialog::choose(int row) {
    // A row outside the list leaves the dialog open and the answer unset; QListWidget gives -1 for
    // an item it does not hold.
    if (row < 0 || row >= static_cast<int>(_choices.size())) return;
    _answer = _choices[static_cast<std::size_t>(row)].saleId;
    accept();
}

}  // namespace pos
