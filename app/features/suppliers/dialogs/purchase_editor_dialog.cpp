/*
 * Edits a supplier order, new or existing, and hands back a save request; it doesn't store the
 * order itself. The constructor builds only what the first screen needs, and the first paint of
 * the body starts a chain of zero-delay turns that reads the products, adds the note and error
 * line, and then makes the line tiles in small batches. Anything that needs a late part sooner
 * calls the same method, which does its work once. _lines holds the order being edited, and _tiles
 * shows its beginning: tile i belongs to line i. Adding checks everything before it changes a
 * line, and submitting checks the fields before it sets the answer.
 */
#include "features/suppliers/dialogs/purchase_editor_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <variant>

#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "core_domain/value_objects/money_range.h"
#include "design_system/components/captioned_field.h"
#include "design_system/components/eliding_combo_box.h"
#include "design_system/components/expandable_section.h"
#include "design_system/components/field_error_line.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/append_column_layout.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/one_shot_timer.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/suppliers/dialogs/purchase_date_picker.h"
#include "features/suppliers/dialogs/purchase_item_model.h"
#include "features/suppliers/display/purchase_display.h"
#include "inventory/csv_columns.h"
#include "providers/catalogue/catalogue.h"
#include "providers/demo_pos_controller.h"
#include "providers/sell_catalogue/catalogue_cache.h"
#include "providers/sell_catalogue/sell_catalogue.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos {

// The widgets the base class wants in its options. They must exist before the base is constructed,
// so the public constructor makes them and passes them on to a private one.
struct PurchaseEditorDialog::Parts {
    QScrollArea* scroll;
    QPushButton* cancel;
    QPushButton* save;
};

namespace {

constexpr int kContentWidth = 760;

// A field under its caption (its name), made in its box and the box in `parent`: each is styled once, in place.
QLineEdit* editorField(QWidget* parent, const QString& objectName, const QString& name, const QString& hint = {}) {
    // The field is a child of its box, and callers rely on that: field->parentWidget() is how they
    // reach the box to place it in a layout.
    auto* box = new CaptionedField(name, parent);
    auto* field = new QLineEdit(box);
    field->setObjectName(objectName);
    field->setAccessibleName(name);
    field->setPlaceholderText(hint);
    field->setMinimumHeight(36);
    box->setField(field);
    return field;
}

// Drops the time of day and keeps the calendar day as the value's own fields give it.
QDate dayOf(const DateTime& value) {
    const DateTime::Fields f = value.fields();
    return QDate(f.year, f.month, f.day);
}

// An amount at least 0 in whole pesewas within the money range; the ledger counts costs in pesewas, so a finer
// one is refused here with `invalid`, and one above the range with its own sentence.
std::variant<double, QString> readAmount(const QString& text, const std::string& label, const QString& invalid) {
    const std::string typed = text.trimmed().toStdString();
    // Asked before the amount is read, so a number that is merely too large gets the sentence
    // about the range and not the general `invalid` one.
    if (const auto number = readCsvDecimal(typed); number && money::isAboveEnteredRange(*number)) {
        return QString::fromStdString(money::outOfRangeMessage(label));
    }
    const CsvAmount amount = readCsvAmount(typed);
    if (amount.problem != CsvAmount::Problem::none) return invalid;
    return amount.value;
}

// Keeps "not given" apart from an empty text: blanks alone become no value, anything else is
// trimmed and kept.
std::optional<std::string> blankToNull(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed.toStdString();
}

// One line of the order: name over SKU with a remove button, its figures, and the optional details. `remove` is
// given the tile.
const QString kRemoveName = QStringLiteral("purchase-draft-line-remove");

QWidget* draftLineTile(const PurchaseLineInput& line, const std::function<void(QWidget*)>& remove) {
    auto* tile = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{.fill = color(c.surfaceCard), .border = color(c.stroke), .radius = 8};
    });
    tile->setObjectName(QStringLiteral("purchase-draft-line"));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(10, 8, 6, 8);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->addWidget(new PurchaseCell(QString::fromStdString(line.product.name),
                                    QString::fromStdString(line.product.sku), false),
                   1);
    auto* removeButton = new QToolButton;
    // showMoreLineTiles finds the button by this name to set the Tab order, so every tile needs
    // it.
    removeButton->setObjectName(kRemoveName);
    removeButton->setToolTip(QStringLiteral("Remove"));
    removeButton->setAccessibleName(QStringLiteral("Remove ") + QString::fromStdString(line.product.name));
    removeButton->setAutoRaise(true);
    removeButton->setFixedSize(30, 30);
    setThemedIcon(removeButton, AppIcon::deleteOutline, 18, &AppSemanticColors::danger);
    // The tile passes itself and not its index, since an index fixed here would be wrong after a
    // line above is removed. With the tile as context, the connection ends with it.
    QObject::connect(removeButton, &QToolButton::clicked, tile, [tile, remove] { remove(tile); });
    top->addWidget(removeButton, 0, Qt::AlignTop);
    column->addLayout(top);
    auto* facts = new QWidget;
    auto* flow = new EndFlowLayout(12, facts);
    flow->setStartAligned(true);
    flow->addWidget(new PurchaseCompactFact(QStringLiteral("Qty"), QString::number(line.quantity), AppIcon::inventory));
    flow->addWidget(new PurchaseCompactFact(QStringLiteral("Cost"), purchaseMoneyText(line.unitCost), AppIcon::receipt));
    flow->addWidget(new PurchaseCompactFact(QStringLiteral("Total"),
                                            purchaseMoneyText(static_cast<double>(line.quantity) * line.unitCost),
                                            AppIcon::chart));
    column->addWidget(facts);
    // Either value opens the section with both facts in it, so a line with only a sell price reads
    // "No expiry" beside it.
    if (line.sellingPrice || line.expiryDate) {
        auto* details = new QWidget;
        auto* detailFlow = new EndFlowLayout(12, details);
        detailFlow->setStartAligned(true);
        detailFlow->addWidget(new PurchaseCompactFact(
            QStringLiteral("Sell price"),
            line.sellingPrice ? purchaseMoneyText(*line.sellingPrice) : QStringLiteral("Unchanged"), AppIcon::catalog));
        detailFlow->addWidget(new PurchaseCompactFact(
            QStringLiteral("Expiry"),
            line.expiryDate ? purchaseDateText(*line.expiryDate) : QStringLiteral("No expiry"), AppIcon::hourglass));
        column->addWidget(new ExpandableSection(QStringLiteral("Line details"), details));
    }
    return tile;
}

}  // namespace

// Reads a typed day and gives no value when the text isn't a date. The day is built in UTC, so its
// fields don't depend on the time zone of the till.
std::optional<DateTime> PurchaseEditorDialog::parsePurchaseDateOnly(const QString& text) {
    const std::optional<DateTime::Fields> day = readCsvDate(text.trimmed().toStdString());
    if (!day) return std::nullopt;
    return DateTime::utc(day->year, day->month, day->day);
}

PurchaseEditorDialog::PurchaseEditorDialog(QWidget* parent, DemoPosController& controller,
                                           std::optional<Purchase> purchase)
    : PurchaseEditorDialog(
          [] {
              // Run while the arguments of the private constructor are evaluated, before this
              // object has a base or members; it therefore captures nothing. The two buttons have
              // no parent yet.
              Parts parts{.scroll = plainScrollArea(),
                          .cancel = new QPushButton(QStringLiteral("Cancel")),
                          .save = new QPushButton};
              parts.cancel->setObjectName(QStringLiteral("purchase-editor-cancel"));
              parts.save->setObjectName(QStringLiteral("purchase-editor-save"));
              setButtonVariant(parts.save, ButtonVariant::filled);
              setThemedIcon(parts.save, AppIcon::save, 18, onPrimary);
              return parts;
          }(),
          controller, std::move(purchase), parent) {}

// The titles test the parameter, because the base is constructed before _purchase takes the value
// over. _purchaseDate in turn reads _purchase, which must be initialised first. The base's own
// autofocus is off, as the constructor focuses the reference itself.
PurchaseEditorDialog::PurchaseEditorDialog(Parts parts, DemoPosController& controller,
                                           std::optional<Purchase> purchase, QWidget* parent)
    : AppAdaptiveDialog(parent, {.title = purchase ? QStringLiteral("Edit supplier order")
                                                   : QStringLiteral("Add supplier order"),
                                 .content = parts.scroll,
                                 .actions = {parts.cancel, parts.save},
                                 .semanticLabel = purchase ? QStringLiteral("Edit supplier order")
                                                           : QStringLiteral("Add supplier order"),
                                 .icon = AppIcon::cart,
                                 .maxWidth = kMaxWidth,
                                 .maxHeight = kMaxHeight,
                                 .onCancel = [this] { reject(); },
                                 .onSubmit = [this] { submit(); },
                                 .autofocus = false}),
      _controller(controller),
      _catalogue(controller.sellCatalogue().openCache()),
      _purchase(std::move(purchase)),
      _purchaseDate(_purchase ? _purchase->purchaseDate : controller.clock().now()),
      _nextPart(new OneShotTimer(this)),
      _cancel(parts.cancel),
      _save(parts.save) {
    setObjectName(QStringLiteral("purchase-editor-dialog"));
    _save->setText(_purchase ? QStringLiteral("Save changes") : QStringLiteral("Create order"));
    _save->setAccessibleName(_save->text());

    // Made in the viewport it is shown in: made apart and then moved in, its whole tree would be styled twice.
    auto* form = new QWidget(parts.scroll->viewport());
    // Its rows stand from the top: grown by line tiles, only the part newly shown is drawn, not the whole body.
    form->setAttribute(Qt::WA_StaticContents);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 4, 8, 4);
    column->setSpacing(12);
    _reference = editorField(form, QStringLiteral("purchase-editor-reference"), QStringLiteral("Order reference"));
    _supplier = editorField(form, QStringLiteral("purchase-editor-supplier"), QStringLiteral("Supplier name"));
    _invoice = editorField(form, QStringLiteral("purchase-editor-invoice"), QStringLiteral("Supplier invoice number"),
                           QStringLiteral("Optional supplier invoice / bill number"));
    _terms = editorField(form, QStringLiteral("purchase-editor-terms"), QStringLiteral("Payment terms (days)"),
                         QStringLiteral("0 = due now \u2022 30 = Net 30 \u2022 blank = not recorded"));
    _terms->setInputMethodHints(Qt::ImhDigitsOnly);
    // What goes into the column is each field's captioned box, not the bare field.
    for (QLineEdit* field : {_reference, _supplier, _invoice, _terms}) column->addWidget(field->parentWidget());
    // The reference's Enter moves on, as the keyboard action of the first field does.
    connect(_reference, &QLineEdit::returnPressed, this, [this] { _supplier->setFocus(Qt::TabFocusReason); });

    auto* dateAndStatus = new QHBoxLayout;
    dateAndStatus->setSpacing(12);
    _dateButton = new QPushButton(form);
    _dateButton->setObjectName(QStringLiteral("purchase-editor-date"));
    _dateButton->setMinimumHeight(36);
    setThemedIcon(_dateButton, AppIcon::hourglass, 18, &AppSemanticColors::inkSoft);
    dateAndStatus->addWidget(_dateButton, 0, Qt::AlignBottom);
    auto* statusBox = new CaptionedField(QStringLiteral("Order status"), form);
    _status = new QComboBox(statusBox);
    _status->setObjectName(QStringLiteral("purchase-editor-status"));
    _status->setAccessibleName(QStringLiteral("Order status"));
    _status->setMinimumHeight(36);
    // The order of these two items counts: status() and the prefill below go by index, 0 for draft
    // and 1 for ordered.
    _status->addItem(QStringLiteral("Draft"), static_cast<int>(PurchaseStatus::draft));
    _status->addItem(QStringLiteral("Waiting"), static_cast<int>(PurchaseStatus::ordered));
    statusBox->setField(_status);
    dateAndStatus->addWidget(statusBox, 1);
    column->addLayout(dateAndStatus);

    column->addWidget(buildLineEntry(form));
    _linesHost = new QWidget(form);
    _linesHost->setObjectName(QStringLiteral("purchase-editor-lines"));
    _linesHost->setAttribute(Qt::WA_StaticContents);
    _linesColumn = new AppendColumnLayout(6, _linesHost);
    _noLines = new ElidedLabel(QStringLiteral("No items yet."), TextRole::bodyMedium, _linesHost);
    _noLines->setObjectName(QStringLiteral("purchase-editor-no-lines"));
    _noLines->setColorToken(&AppSemanticColors::inkMuted);
    _linesColumn->addWidget(_noLines);
    column->addWidget(_linesHost);
    // buildNoteAndError inserts before this stretch and counts on it being the last item of the
    // column.
    column->addStretch(1);
    _formColumn = column;

    parts.scroll->setObjectName(QStringLiteral("purchase-editor-body"));
    parts.scroll->setWidget(form);
    const QSize window = parent ? parent->window()->size() : hostWindowSize(this);
    // At most 760 and at least 280: a window of 1024 px gives 760, one of 800 px gives 704, and
    // one of 320 px would give 224 and is held at 280.
    parts.scroll->setFixedWidth(std::min(kContentWidth, std::max(280, window.width() - 96)));
    // 70 % of the window, never more than the dialog's bounds leave for the body.
    parts.scroll->setFixedHeight(std::max(200, std::min(window.height() * 70 / 100, std::min(kMaxHeight, window.height() - 32) - 150)));

    if (_purchase) {
        _reference->setText(QString::fromStdString(_purchase->reference));
        _supplier->setText(QString::fromStdString(_purchase->supplierName));
        _invoice->setText(QString::fromStdString(_purchase->supplierInvoiceNumber.value_or("")));
        if (_purchase->paymentTermsDays) _terms->setText(QString::number(*_purchase->paymentTermsDays));
        // Only an ordered purchase selects "Waiting"; any other status comes up as "Draft".
        _status->setCurrentIndex(_purchase->status == PurchaseStatus::ordered ? 1 : 0);
        // The ids are gathered first, so the catalogue is asked once for the whole order instead
        // of once per line.
        std::vector<std::string> ids;
        for (const PurchaseLine& line : _purchase->lines) ids.push_back(line.productId);
        const auto products = _controller.catalogue().productsByIds(ids);
        // Walks the order's lines and not the map found, which keeps their sequence and keeps two
        // lines of the same product apart.
        for (const PurchaseLine& line : _purchase->lines) {
            const auto found = products.find(line.productId);
            if (found == products.end()) continue;  // a product gone from the catalogue is left out
            _lines.push_back({.product = found->second,
                              .quantity = line.quantity,
                              .unitCost = line.unitCost,
                              .sellingPrice = line.sellingPrice,
                              .expiryDate = line.expiryDate,
                              .notes = line.notes});
        }
    }
    refreshDateButton();
    // An order of many lines would hold the first paint for as many tiles: they follow it, a few each turn.
    _noLines->setVisible(_lines.empty());
    // The viewport is watched for its first paint, which starts the later parts of the form.
    _body = parts.scroll->viewport();
    _body->installEventFilter(this);

    // The returned task is dropped on purpose: the coroutine carries on without it and checks on
    // resuming that the dialog still exists.
    connect(_dateButton, &QPushButton::clicked, this, [this] { (void)pickOrderDate(); });
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, &PurchaseEditorDialog::submit);
    // When the cache finishes loading, the list is refreshed from the catalogue that is then
    // complete.
    connect(_catalogue.get(), &CatalogueCache::loaded, this, &PurchaseEditorDialog::refreshProducts);
    connect(&_controller, &DemoPosController::changed, this, [this] {
        // A change before the first read needs no action, because readProducts refreshes the cache
        // when its turn comes.
        if (_controller.isDisposed() || !_productsRead) return;
        _catalogue->refresh();
        refreshProducts();
    });
    // Waits for the event loop, when the constructor is done and the dialog has had the chance to
    // be shown.
    QTimer::singleShot(0, this, [this] { _reference->setFocus(Qt::OtherFocusReason); });
}

// Makes the row in which a line is typed. The widgets are created here without places;
// placeLineEntry puts them into the grid and moves them when the width changes.
QWidget* PurchaseEditorDialog::buildLineEntry(QWidget* form) {
    _lineEntry = new QWidget(form);
    _lineEntry->setObjectName(QStringLiteral("purchase-editor-line-entry"));
    _lineGrid = new QGridLayout(_lineEntry);
    _lineGrid->setContentsMargins(0, 0, 0, 0);
    _lineGrid->setHorizontalSpacing(8);
    _lineGrid->setVerticalSpacing(8);
    auto* itemBox = new CaptionedField(QStringLiteral("Item"), _lineEntry);
    _item = new ElidingComboBox(itemBox);
    _item->setObjectName(QStringLiteral("purchase-editor-item"));
    _item->setAccessibleName(QStringLiteral("Item"));
    _item->setMinimumHeight(36);
    _item->setMinimumContentsLength(12);
    // The box is sized by the 12 characters above and not by its longest label, so a long product
    // name can't widen the form.
    _item->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _items = new PurchaseItemModel(_item);
    _item->setModel(_items);
    // Rows of one height: the popup lays out a large catalogue without measuring every label.
    if (auto* list = qobject_cast<QListView*>(_item->view())) list->setUniformItemSizes(true);
    // A name cut at its end, in a list as wide as the line entry: products whose names differ only at the end
    // stay apart.
    _item->view()->setTextElideMode(Qt::ElideRight);
    _itemsReading = new ElidedLabel(QStringLiteral("Reading the products\u2026"), TextRole::bodySmall, itemBox);
    _itemsReading->setObjectName(QStringLiteral("purchase-editor-items-reading"));
    _itemsReading->setAccessibleName(QStringLiteral("Reading the products"));
    _itemsReading->setColorToken(&AppSemanticColors::inkMuted);
    _itemsReading->hide();
    itemBox->setField(_item, _itemsReading);
    _itemBox = itemBox;
    _quantity = editorField(_lineEntry, QStringLiteral("purchase-editor-qty"), QStringLiteral("Qty"));
    _quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    // Quantity and cost start with a value, while the sell price starts blank, which addLine takes
    // as leaving the price unchanged.
    _quantity->setText(QStringLiteral("1"));
    _cost = editorField(_lineEntry, QStringLiteral("purchase-editor-cost"), QStringLiteral("Cost"));
    _cost->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _cost->setText(QStringLiteral("0.00"));
    _sellingPrice = editorField(_lineEntry, QStringLiteral("purchase-editor-sell"), QStringLiteral("Sell price"));
    _sellingPrice->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _expiry = editorField(_lineEntry, QStringLiteral("purchase-editor-expiry"), QStringLiteral("Expiry"),
                          QStringLiteral("YYYY-MM-DD"));
    _expiryPick = _expiry->addAction(appIcon(AppIcon::hourglass, color(appColors(this).inkSoft), 18),
                                     QLineEdit::TrailingPosition);
    _expiryPick->setText(QStringLiteral("Pick"));
    _expiryPick->setToolTip(QStringLiteral("Pick"));
    connect(_expiryPick, &QAction::triggered, this, [this] { (void)pickExpiryDate(); });
    // The order here is the order of columns: placeLineEntry matches its stretch factors to these
    // boxes by position.
    _lineFieldBoxes = {_quantity->parentWidget(), _cost->parentWidget(), _sellingPrice->parentWidget(),
                       _expiry->parentWidget()};
    _add = new QPushButton(_lineEntry);
    _add->setObjectName(QStringLiteral("purchase-editor-add"));
    _add->setToolTip(QStringLiteral("Add"));
    _add->setAccessibleName(QStringLiteral("Add"));
    _add->setFixedSize(44, 36);
    setThemedIcon(_add, AppIcon::add, 20, &AppSemanticColors::primaryStrong);
    connect(_add, &QPushButton::clicked, this, &PurchaseEditorDialog::addLine);
    // Keeps the chosen id in step with the user's choice. refreshProducts blocks this signal and
    // sets the id itself.
    connect(_item, &QComboBox::currentIndexChanged, this,
            [this](int index) { _selectedProductId = _items->idAt(index); });
    // Starts in the wide form so that every widget has a place; the first resize corrects it if
    // the row is too narrow.
    placeLineEntry(true);
    _lineEntry->installEventFilter(this);
    _item->installEventFilter(this);
    return _lineEntry;
}

// Moves the same widgets between one row and three. Asking for the layout already in place does
// nothing, so it may be called on every resize.
void PurchaseEditorDialog::placeLineEntry(bool wide) {
    if (_lineEntryWide == static_cast<int>(wide)) return;
    _lineEntryWide = wide;
    // Removing a box only takes it out of the grid; it stays a child of the row and keeps its text
    // and focus order.
    for (QWidget* box : _lineFieldBoxes) _lineGrid->removeWidget(box);
    _lineGrid->removeWidget(_itemBox);
    _lineGrid->removeWidget(_add);
    // Stretch factors belong to the columns and would outlast the widgets, so all six are cleared
    // before the other layout sets its own.
    for (int c = 0; c < 6; ++c) _lineGrid->setColumnStretch(c, 0);
    if (wide) {
        // The item takes a third of the row; the four fields share the rest, the expiry with room for its whole
        // date hint beside the picker button.
        _lineGrid->addWidget(_itemBox, 0, 0);
        // Of 32 + 13 + 15 + 15 + 23 = 98 parts the item has 32, close to a third of the room left
        // beside the Add button, which has a fixed size.
        _lineGrid->setColumnStretch(0, 32);
        constexpr int kFieldStretch[] = {13, 15, 15, 23};
        for (int i = 0; i < 4; ++i) {
            _lineGrid->addWidget(_lineFieldBoxes[static_cast<std::size_t>(i)], 0, i + 1);
            _lineGrid->setColumnStretch(i + 1, kFieldStretch[i]);
        }
        _lineGrid->addWidget(_add, 0, 5, Qt::AlignBottom);
    } else {
        _lineGrid->addWidget(_itemBox, 0, 0, 1, 3);
        // Two fields to a row under the item: i = 0 and 1 go to row 1, i = 2 and 3 to row 2, in
        // columns 0 and 1. Add then stands in the third column of the last row.
        for (int i = 0; i < 4; ++i) _lineGrid->addWidget(_lineFieldBoxes[static_cast<std::size_t>(i)], 1 + i / 2, i % 2);
        _lineGrid->setColumnStretch(0, 1);
        _lineGrid->setColumnStretch(1, 1);
        _lineGrid->addWidget(_add, 2, 2, Qt::AlignBottom);
    }
}

// Handles three watched widgets: the body for its first paint, the item list for its first use,
// and the line entry for its width. No event is held back; each goes on to the base class.
bool PurchaseEditorDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only the first paint counts: the filter is taken off at once, so later repaints don't start
    // the chain again.
    if (watched == _body && event->type() == QEvent::Paint) {
        // The first turn comes after the whole paint this event is part of.
        _body->removeEventFilter(this);
        queueNextPart();
    }
    if (watched == _item && !_productsRead) {
        // A key, a click or focus on the list before its turn reads the products first, so type-ahead finds them.
        switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::MouseButtonPress:
            case QEvent::KeyPress:
            case QEvent::Wheel:
                // The event still reaches the list afterwards, which by then holds whatever
                // products the cache could give.
                readProducts();
                break;
            default:
                break;
        }
    }
    if (watched == _lineEntry && event->type() == QEvent::Resize) {
        placeLineEntry(_lineEntry->width() >= kWideLineEntryFrom);
        // The popup is kept at least as wide as the whole line entry, so it grows with the row and
        // not with the narrower box.
        _item->view()->setMinimumWidth(_lineEntry->width());
    }
    return AppAdaptiveDialog::eventFilter(watched, event);
}

// The note and the error line sit under the lines: made on the turn after the first paint, their styling is not
// part of the first screen's step.
void PurchaseEditorDialog::buildNoteAndError() {
    // Called from the build turn, from setError and from submit, whichever comes first; the later
    // calls return here.
    if (_noteSection) return;
    _notes = new QPlainTextEdit;
    _notes->setObjectName(QStringLiteral("purchase-editor-notes"));
    _notes->setAccessibleName(QStringLiteral("Notes"));
    _notes->setPlaceholderText(QStringLiteral("Notes"));
    _notes->setTabChangesFocus(true);
    // Room for two lines of the field's font and 18 px more.
    _notes->setFixedHeight(QFontMetrics(_notes->font()).lineSpacing() * 2 + 18);
    // The saved note enters the form here and nowhere else, so submit must have this method run
    // before it reads the note back.
    if (_purchase) _notes->setPlainText(QString::fromStdString(_purchase->notes.value_or("")));
    _noteSection = new ExpandableSection(QStringLiteral("Order note"), _notes);
    _noteSection->setObjectName(QStringLiteral("purchase-editor-note-section"));
    _errorLabel = new ElidedLabel(QString(), TextRole::bodyMedium);
    _errorLabel->setObjectName(QStringLiteral("purchase-editor-error"));
    _errorLabel->setMaxLines(3);
    _errorLabel->setColorToken(&AppSemanticColors::danger);
    _errorLabel->hide();
    // Before the closing stretch.
    const int end = _formColumn->count() - 1;
    // The form has eight items before this: four fields, the date row, the line entry, the lines
    // and the stretch. The note goes in at 7 and the error at 8, which pushes the stretch to 9 and
    // keeps it last.
    _formColumn->insertWidget(end, _noteSection);
    _formColumn->insertWidget(end + 1, _errorLabel);
}

// Reads the choice by position, so it depends on the order in which the constructor adds the two
// items.
PurchaseStatus PurchaseEditorDialog::status() const {
    return _status->currentIndex() == 1 ? PurchaseStatus::ordered : PurchaseStatus::draft;
}

PurchaseEditorDialog::~PurchaseEditorDialog() = default;

bool PurchaseEditorDialog::isReadingProducts() const { return _catalogue->isLoading(); }

// The products are read on the turn after the first paint, or before that at the first use of the list or Add.
void PurchaseEditorDialog::readProducts() {
    if (_productsRead) return;
    // Set before the refresh, so a change reported while the cache is refreshing can't bring a
    // second read in here.
    _productsRead = true;
    _catalogue->refresh();
    // Run at once and not only on the loaded signal, so the list shows what the cache already
    // holds and the reading notice appears if it is still loading.
    refreshProducts();
}

// Remakes the items only when the cache holds another catalogue or changed it in place; the chosen product is
// kept by id, or the first one taken when it is no longer listed.
void PurchaseEditorDialog::refreshProducts() {
    // A disposed controller may still send its last signals; the list is then left as it is.
    if (_controller.isDisposed()) return;
    // Its room is kept once shown, so the fields under it do not move when the list is whole.
    setVisibleKeepingRoom(_itemsReading, _catalogue->isLoading());
    const CatalogueCache::Page& firstPage = _catalogue->firstPage();
    // The first page is preferred. Until there is one, the search's snapshot stands in, and the
    // positions below must come from the same source. The copy holds the page while the model is
    // filled.
    const CatalogueCache::Page snapshot = firstPage ? firstPage : _catalogue->search().snapshot();
    const long long generation = _catalogue->search().generation();
    // Both halves are needed: the pointer tells of another catalogue, the generation of one
    // changed in place under the same pointer.
    if (snapshot.get() == _shownSnapshot && generation == _shownGeneration) return;
    _shownSnapshot = snapshot.get();
    _shownGeneration = generation;
    std::vector<int> positions;
    if (firstPage) {
        positions.resize(firstPage->size());
        // The first page is shown in its own order, so three products give the positions 0, 1 and
        // 2.
        std::iota(positions.begin(), positions.end(), 0);
    } else {
        positions = _catalogue->search().matchingInListOrder({}, {});
    }
    {
        // Filling the model can move the current index. Without the blocker, that would overwrite
        // _selectedProductId before the next line looks up its row.
        const QSignalBlocker quiet(_item);
        _items->show(snapshot, positions);
        const int row = _selectedProductId ? _items->rowOf(*_selectedProductId) : -1;
        // The row of the product chosen before, else the first row, else -1 for an empty list.
        _item->setCurrentIndex(row >= 0 ? row : (_items->rowCount() > 0 ? 0 : -1));
    }
    // Done by hand because the signal that normally does it was blocked. It also drops the id of a
    // product no longer listed.
    _selectedProductId = _items->idAt(_item->currentIndex());
}

void PurchaseEditorDialog::refreshDateButton() {
    _dateButton->setText(QStringLiteral("Order date: ") + purchaseDateText(_purchaseDate));
    _dateButton->setAccessibleName(_dateButton->text());
}

void PurchaseEditorDialog::queueNextPart() {
    // At most one turn is waiting at a time, so several requests in the same turn still build one
    // part.
    if (!_nextPart->isPending()) _nextPart->start(0, [this] { buildNextPart(); });
}

// One part a turn: the products and the note first, then the line tiles not shown yet.
void PurchaseEditorDialog::buildNextPart() {
    // True while either the products or the note is outstanding, even if early use of the form has
    // already brought the other. Each call skips what is done, and the tiles wait for the next
    // turn.
    if (!_productsRead || !_noteSection) {
        readProducts();
        buildNoteAndError();
        if (_tiles.size() < _lines.size()) queueNextPart();
        return;
    }
    showMoreLineTiles();
}

// QDialog's accept() and reject() both come through here, so every such way of closing stops the
// pending build.
void PurchaseEditorDialog::done(int result) {
    // Closed before its first screen was whole: nothing more is built for it.
    _nextPart->cancel();
    AppAdaptiveDialog::done(result);
}

// Tiles for the lines not shown yet, in order, for under half a frame (styled and shown here, so their polish and
// layout count in it and the turn's paint fits in the rest); at least one, so an added line shows at once; the
// others on the next turn. The column places only the tiles added: those above keep their place untouched.
void PurchaseEditorDialog::showMoreLineTiles() {
    // _tiles always stands for the first lines of _lines, so its size is also the index of the
    // next line to show.
    if (_tiles.size() >= _lines.size()) return;
    constexpr qint64 kStepMs = 2;
    QElapsedTimer step;
    step.start();
    while (_tiles.size() < _lines.size()) {
        // The tile's place is looked up when the button is clicked, since removals in between will
        // have shifted it.
        QWidget* tile = draftLineTile(_lines[_tiles.size()], [this](QWidget* shown) {
            const auto at = std::find(_tiles.begin(), _tiles.end(), shown);
            if (at != _tiles.end()) removeLine(static_cast<std::size_t>(at - _tiles.begin()));
        });
        _linesColumn->addWidget(tile);
        tile->show();
        // Made after the fields below the lines, a tile would come after them in Tab order: it follows the tile
        // above it, or Add.
        QWidget* after =
            _tiles.empty() ? static_cast<QWidget*>(_add) : _tiles.back()->findChild<QToolButton*>(kRemoveName);
        QWidget::setTabOrder(after, tile->findChild<QToolButton*>(kRemoveName));
        _tiles.push_back(tile);
        // Checked after a tile is finished, never before, which is what guarantees one tile per
        // call however slow it is.
        if (step.elapsed() >= kStepMs) break;
    }
    // An order of 50 lines is thus spread over as many turns as it needs, with input handled in
    // between.
    if (_tiles.size() < _lines.size()) queueNextPart();
}

// Shows a refusal, or takes the last one away when given an empty text. The label may not exist
// yet if the user is quick, hence the build first.
void PurchaseEditorDialog::setError(const QString& error) {
    buildNoteAndError();
    _error = error;
    // An empty error only hides the line; its former text stays in it.
    if (!error.isEmpty()) _errorLabel->setText(error);
    setVisibleKeepingRoom(_errorLabel, !error.isEmpty());
    if (!error.isEmpty()) scrollToShow(_errorLabel);
}

// The form can be taller than the dialog on a short screen: what a click added or refused is scrolled into view,
// once the form has been laid out with it.
void PurchaseEditorDialog::scrollToShow(QWidget* widget) {
    // The widget is the timer's context: if its tile is removed before the turn comes, the call is
    // dropped and nothing touches a deleted widget.
    QTimer::singleShot(0, widget, [this, widget] {
        // _body is the viewport, and its parent is the scroll area that can move it.
        static_cast<QScrollArea*>(_body->parentWidget())->ensureWidgetVisible(widget, 0, 8);
    });
}

// Turns the typed entry into a line. Checks run in the order of product and quantity, cost, sell
// price, totals and expiry, and the first failure is shown and ends the method; _lines and the
// fields are untouched until all have passed.
void PurchaseEditorDialog::addLine() {
    // Add may be pressed before the products had their turn; reading them now gives the list its
    // selection.
    readProducts();
    // The product is fetched again by id, so the line takes the catalogue's current record and a
    // product deleted meanwhile is noticed.
    const auto all = _selectedProductId ? _controller.catalogue().productsByIds({*_selectedProductId})
                                        : std::unordered_map<std::string, Product>{};
    const auto product = _selectedProductId ? all.find(*_selectedProductId) : all.end();
    const std::optional<std::int64_t> quantity = readCsvWholeNumber(_quantity->text().trimmed().toStdString());
    // A missing product and a bad quantity share one message. The quantity must be a whole number
    // from 1 to kMaxQuantity.
    if (product == all.end() || !quantity || *quantity < 1 || *quantity > SupplierOrders::kMaxQuantity) return setError(kQuantityError);
    const auto costReading = readAmount(_cost->text(), "Unit cost", kUnitCostError);
    if (const auto* refusal = std::get_if<QString>(&costReading)) return setError(*refusal);
    const double cost = std::get<double>(costReading);
    std::optional<double> sellingPrice;
    // A blank sell price is a valid answer and leaves the optional empty.
    if (!_sellingPrice->text().trimmed().isEmpty()) {
        const auto reading = readAmount(_sellingPrice->text(), "Selling price", kSellingPriceError);
        if (const auto* refusal = std::get_if<QString>(&reading)) return setError(*refusal);
        sellingPrice = std::get<double>(reading);
    }
    // Dereferenced without a test because readAmount has already refused an amount that isn't
    // whole pesewas; 12.50 becomes 1250.
    const std::int64_t costMinor = *money::tryMinorUnits(cost);
    // Asked before the multiplication below, so that cost times quantity is worked out only for a
    // total within the money range.
    if (const auto refusal = money::enteredTotalRefusal(costMinor, *quantity, "Line total")) return setError(qs(*refusal));
    std::int64_t orderMinor = costMinor * *quantity;
    for (const PurchaseLineInput& line : _lines) {
        // A kept line that is not whole pesewas counts as nothing here: the save refuses it with its own reason.
        const std::int64_t minor = money::tryMinorUnits(line.unitCost).value_or(0);
        if (money::enteredTotalRefusal(minor, line.quantity, {})) {
            // A line over the range by itself is not multiplied out. The sum is set one above the
            // limit instead, so the check after the loop refuses the order.
            orderMinor = money::kMaxEnteredMinorUnits + 1;
            break;
        }
        orderMinor += minor * line.quantity;
    }
    // With a quantity of 1 the check judges the sum itself. A new line of 3 at 12.50 and a kept
    // one of 2 at 4.00 make 3750 + 800 = 4550 minor units.
    if (const auto refusal = money::enteredTotalRefusal(orderMinor, 1, "Order total")) return setError(qs(*refusal));
    std::optional<DateTime> expiry;
    if (!_expiry->text().trimmed().isEmpty()) {
        expiry = parsePurchaseDateOnly(_expiry->text());
        // Blank means no expiry, but a text that can't be read as a day is refused and not quietly
        // dropped.
        if (!expiry) return setError(kExpiryError);
    }
    _lines.push_back({.product = product->second,
                      .quantity = *quantity,
                      .unitCost = cost,
                      .sellingPrice = sellingPrice,
                      .expiryDate = expiry});
    // Only the expiry is cleared; item, quantity, cost and sell price stay for the next line.
    _expiry->clear();
    setError({});
    _noLines->hide();
    showMoreLineTiles();
    // While tiles of earlier lines are still waiting, the last tile isn't the new line's, so there
    // is nothing right to scroll to yet.
    if (_tiles.size() == _lines.size()) scrollToShow(_tiles.back());
}

// Takes line and tile out at the same index, which keeps the two lists matched for the tiles that
// follow.
void PurchaseEditorDialog::removeLine(std::size_t index) {
    if (index >= _lines.size()) return;
    // A line whose tile hasn't been built yet has only its entry in _lines to remove.
    if (index < _tiles.size()) {
        QWidget* tile = _tiles[index];
        _linesColumn->removeWidget(tile);
        // Hidden at once but deleted later: this runs inside the click of a button that belongs to
        // the tile, which must survive until the signal has returned.
        tile->hide();
        tile->deleteLater();
        _tiles.erase(_tiles.begin() + static_cast<std::ptrdiff_t>(index));
    }
    _lines.erase(_lines.begin() + static_cast<std::ptrdiff_t>(index));
    _noLines->setVisible(_lines.empty());
}

// Checks the form from the top and stops at the first refusal, leaving the dialog open. Only a
// form that passes sets the answer.
void PurchaseEditorDialog::submit() {
    // Needed before anything else: the note is read further down, and a dialog submitted very
    // early may not have built its field.
    buildNoteAndError();
    const QString reference = _reference->text().trimmed();
    const QString supplier = _supplier->text().trimmed();
    if (reference.isEmpty() || supplier.isEmpty()) return setError(kRequiredError);
    if (_lines.empty()) return setError(kNoLinesError);
    std::optional<std::int64_t> terms;
    // Blank terms stay unset, which differs from 0: the detail view shows no terms for the one and
    // "Due on order date" for the other.
    if (const QString text = _terms->text().trimmed(); !text.isEmpty()) {
        terms = readCsvWholeNumber(text.toStdString());
        if (!terms || *terms < 0 || *terms > SupplierOrders::kMaxPaymentTermsDays) return setError(kTermsError);
    }
    const QString invoice = _invoice->text().trimmed();
    if (!SupplierOrders::isNormalText(invoice.toStdString(), SupplierOrders::kMaxInvoiceNumberLength)) return setError(kInvoiceError);
    // Lines come from _lines and not from the tiles, so those still waiting for a tile are saved
    // too. The answer is complete before accept() closes the dialog.
    _answer = PurchaseSaveRequest{.reference = reference.toStdString(),
                                  .supplierName = supplier.toStdString(),
                                  .supplierInvoiceNumber = blankToNull(invoice),
                                  .purchaseDate = _purchaseDate,
                                  .status = status(),
                                  .paymentTermsDays = terms,
                                  .notes = blankToNull(_notes->toPlainText()),
                                  .lines = _lines};
    accept();
}

QCoro::Task<void> PurchaseEditorDialog::pickOrderDate() {
    // The dialog may be destroyed while the picker is open. The pointer turns null then, so no
    // member is touched after the wait.
    const QPointer<PurchaseEditorDialog> self(this);
    const QDate today = dayOf(_controller.clock().now());
    // Offers days from the start of 2000 to 3660 days, about ten years, after today by the
    // controller's clock.
    PurchaseDateRequest request{.title = QStringLiteral("Choose order date"),
                                .initial = dayOf(_purchaseDate),
                                .first = QDate(2000, 1, 1),
                                .last = today.addDays(3660)};
    QCoro::Task<std::optional<QDate>> asked = pickPurchaseDate(this, std::move(request));
    const std::optional<QDate> chosen = co_await std::move(asked);
    // Either the dialog is gone or the picker was cancelled; in the second case the former date
    // stays.
    if (!self || !chosen) co_return;
    // The chosen day is built as a local date and replaces the whole former value, its time of day
    // included.
    _purchaseDate = DateTime::local(chosen->year(), chosen->month(), chosen->day());
    refreshDateButton();
}

QCoro::Task<void> PurchaseEditorDialog::pickExpiryDate() {
    const QPointer<PurchaseEditorDialog> self(this);
    const QDate today = dayOf(_controller.clock().now());
    // A text that can't be read as a date isn't an error here: the picker simply opens at today.
    const std::optional<DateTime> typed = DateTime::tryParse(_expiry->text().trimmed().toStdString());
    // Runs from 1 January of last year to 1 January fifteen years ahead, so goods already expired
    // can be entered too. A typed day outside this opens at the nearer end.
    PurchaseDateRequest request{.title = QStringLiteral("Choose expiry date"),
                                .initial = typed ? dayOf(*typed) : today,
                                .first = QDate(today.year() - 1, 1, 1),
                                .last = QDate(today.year() + 15, 1, 1)};
    QCoro::Task<std::optional<QDate>> asked = pickPurchaseDate(this, std::move(request));
    const std::optional<QDate> chosen = co_await std::move(asked);
    if (!self || !chosen) co_return;
    // The day goes back into the field as text, in the form its hint asks for, so addLine reads
    // and checks it just like a typed one.
    _expiry->setText(chosen->toString(QStringLiteral("yyyy-MM-dd")));
}

}  // namespace pos
