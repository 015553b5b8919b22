/*
 * Collects a one-off item for the basket and hands it back as a value once each entry has passed
 * its check. The Add button, Enter in a field and Enter in the note all lead to submit(), which
 * checks name, price and quantity in that order and stops at the first failure through refuse().
 * Only a submit that passes them all fills _answer and closes the dialog, so a cancelled dialog
 * has no answer. Typing in one of the three line fields takes the error message away again.
 */
#include "features/sell/basket/quick_sale_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "core_domain/value_objects/money.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/captioned_field.h"
#include "design_system/components/dialog_error_banner.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

// A unit price the till can charge: a finite amount above zero in whole pesewas.
std::optional<double> readPrice(const QString& text) {
    // Parsing with the C locale makes the point the decimal sign whatever the system's language
    // is: \"12.50\" reads as 12.5 everywhere. Blank text fails the parse. The finite check is
    // needed on its own, because a NaN would slip past `price <= 0`.
    bool ok = false;
    const double price = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(price) || price <= 0 || !money::tryMinorUnits(price)) return std::nullopt;
    return price;
}

}  // namespace

QuickSaleDialog::QuickSaleDialog(QWidget* parent) : AppDialog(parent) {
    setObjectName("quick-sale-dialog");
    setAccessibleName("Custom sale");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    badges->addWidget(new StatusBadge("No catalog change", StatusTone::info));
    badges->addWidget(new StatusBadge("Receipt ready", StatusTone::neutral));
    badges->addStretch(1);
    column->addLayout(badges);

    _errorBanner = new DialogErrorBanner("Custom sale error", true);
    _errorBanner->setObjectName("quick-sale-error-banner");
    column->addWidget(_errorBanner);

    _name = new QLineEdit;
    _name->setObjectName("quick-sale-name");
    _name->setAccessibleName("Item name");
    _name->setPlaceholderText("Service, delivery, fitting");
    _name->setMinimumHeight(36);
    filterTextEntry(_name, kMaxNameLength);
    column->addWidget(captionedField("Item name", _name));

    _price = new QLineEdit;
    _price->setObjectName("quick-sale-price");
    _price->setAccessibleName("Price");
    _price->setPlaceholderText("GHS 0.00");
    _price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _price->setMinimumHeight(36);
    _quantity = new QLineEdit("1");
    _quantity->setObjectName("quick-sale-quantity");
    _quantity->setAccessibleName("Qty");
    _quantity->setPlaceholderText("1");
    _quantity->setMaxLength(3);
    // The pattern accepts an empty field so that the 1 can be deleted before another number is
    // typed. It also keeps Enter working there, as a line edit holds back returnPressed while its
    // validator is unsatisfied. Empty and 0 therefore get this far and are refused in submit().
    _quantity->setValidator(new QRegularExpressionValidator(QRegularExpression("^\\d{0,3}$"), _quantity));
    _quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    _quantity->setMinimumHeight(36);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(10);
    auto* priceRow = new QWidget;
    auto* priceLine = new QHBoxLayout(priceRow);
    priceLine->setContentsMargins(0, 0, 0, 0);
    priceLine->setSpacing(6);
    priceLine->addWidget(new QLabel("GHS"));
    priceLine->addWidget(_price, 1);
    auto* priceBox = captionedField("Price", priceRow);
    // The caption was built for the row that holds \"GHS\" and the field, so its buddy is pointed
    // at the field itself. This relies on captionedField() putting its label first in the layout;
    // the cast does not check it.
    static_cast<QLabel*>(priceBox->layout()->itemAt(0)->widget())->setBuddy(_price);
    figures->addWidget(priceBox, 3);
    figures->addWidget(captionedField("Qty", _quantity), 1);
    column->addLayout(figures);

    _noteToggle = new QToolButton;
    _noteToggle->setObjectName("quick-sale-note-toggle");
    _noteToggle->setText("Optional note");
    _noteToggle->setAccessibleName("Optional note");
    _noteToggle->setToolTip("Use only when this item needs a receipt note.");
    _noteToggle->setCheckable(true);
    _noteToggle->setAutoRaise(true);
    _noteToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _noteToggle->setArrowType(Qt::RightArrow);
    auto* noteHeader = new QHBoxLayout;
    noteHeader->setSpacing(6);
    noteHeader->addWidget(_noteToggle);
    auto* noteHint = new ElidedLabel("Use only when this item needs a receipt note.", TextRole::bodySmall);
    noteHint->setColorToken(&AppSemanticColors::inkSoft);
    noteHeader->addWidget(noteHint, 1);
    column->addLayout(noteHeader);
    _note = new QPlainTextEdit;
    _note->setObjectName("quick-sale-note");
    _note->setAccessibleName("Note");
    _note->setPlaceholderText("Delivery, fitting, labour");
    _note->setTabChangesFocus(true);
    // Room for two lines of text plus 18 pixels for frame and margins: a line spacing of 17 gives
    // a height of 52.
    _note->setFixedHeight(2 * _note->fontMetrics().lineSpacing() + 18);
    filterTextEntry(_note, kMaxNoteLength);
    _noteBox = captionedField("Note", _note);
    _noteBox->hide();
    column->addWidget(_noteBox);
    // Closing the section only hides it. Text already typed stays in the field, and submit() reads
    // it whether the section is open or not.
    connect(_noteToggle, &QToolButton::toggled, this, [this](bool open) {
        _noteToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        _noteBox->setVisible(open);
        if (open) _note->setFocus(Qt::OtherFocusReason);
    });

    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("quick-sale-cancel");
    // QDialog clicks an auto-default button on Enter. With that off on both buttons, Enter runs
    // submit() through the connections below and cannot land on Cancel or submit a second time.
    cancel->setAutoDefault(false);
    setButtonVariant(cancel, ButtonVariant::text);
    _add = new QPushButton("Add item");
    _add->setObjectName("quick-sale-add");
    _add->setAutoDefault(false);
    setButtonVariant(_add, ButtonVariant::filled);
    setThemedIcon(_add, AppIcon::cart, 18, onPrimary);
    column->addWidget(new AppDialogActionBar({cancel, _add}));

    auto* frame = new AppDialogFrame("Custom sale", AppIcon::cart, content, 430);
    frame->setSubtitle("Add a one-off service or item.");
    setBody(frame);
    new AppDialogKeyboardScope(
        this, [this] { reject(); }, [this] { submit(); }, false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_add, &QPushButton::clicked, this, &QuickSaleDialog::submit);
    for (QLineEdit* field : {_name, _price, _quantity}) {
        connect(field, &QLineEdit::returnPressed, this, &QuickSaleDialog::submit);
        // textEdited() fires for typing but not for setText(), so only the user's own correction
        // clears the message. The note has no such rule and is not part of this loop.
        connect(field, &QLineEdit::textEdited, this, [this] { setError({}); });
    }
    _note->installEventFilter(this);
    _quantity->selectAll();
}

void QuickSaleDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    // The focus is set on the next turn of the event loop, after the show event has been dealt
    // with. Passing `this` as context drops the call if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] { _name->setFocus(Qt::OtherFocusReason); });
}

bool QuickSaleDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the note submits like everywhere else in the dialog: the note is one line of receipt text.
    if (watched == _note && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // With Shift or Ctrl held, Enter is not taken here and goes on to the base filter.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            submit();
            return true;
        }
    }
    return AppDialog::eventFilter(watched, event);
}

void QuickSaleDialog::setError(const QString& error) {
    _error = error;
    _errorBanner->setMessage(error);
}

// Returns nothing, which lets submit() report and leave in a single `return refuse(...)`.
void QuickSaleDialog::refuse(const QString& message, QWidget* field) {
    setError(message);
    field->setFocus(Qt::OtherFocusReason);
}

void QuickSaleDialog::submit() {
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) return refuse("Enter the item name.", _name);
    const auto price = readPrice(_price->text());
    if (!price) return refuse("Enter a valid price greater than zero.", _price);
    bool ok = false;
    const int quantity = _quantity->text().trimmed().toInt(&ok);
    // A blank quantity fails the parse and 0 fails the range. With the name \"Fitting\", the price
    // 25 and the quantity 0, the first two checks pass, this message shows, the focus moves to the
    // quantity and the dialog stays open.
    if (!ok || quantity < 1 || quantity > 999) return refuse("Quantity must be between 1 and 999.", _quantity);
    const QString note = _note->toPlainText().trimmed();
    // The answer has to be in place before accept(), which announces the end of the dialog to
    // whoever waits for it. A note of nothing but spaces counts as no note.
    _answer = QuickSaleInput{.name = name.toStdString(),
                             .price = *price,
                             .quantity = quantity,
                             .note = note.isEmpty() ? std::nullopt : std::optional(note.toStdString())};
    accept();
}

QCoro::Task<std::optional<QuickSaleInput>> QuickSaleDialog::ask(QWidget* parent) {
    // Each call builds a new dialog, so nothing typed for an earlier item carries over.
    co_return co_await awaitDialogAnswer(new QuickSaleDialog(parent));
}

}  // namespace pos
