/*
 * Builds and runs the form for adding or editing one stock item, and hands back a draft only when
 * the entries pass the checks. The text of the line edits in _fields, together with a few flags
 * and the unit, is the working state; pickers, chips and choices write into it, and refresh()
 * redraws the dependent widgets from it. Errors live in one list of key and message pairs, which
 * feeds both the line under a field and the summary box. save() rebuilds that list, then either
 * shows it or stores the draft and accepts. Leaving compares a fingerprint of the state with the
 * one taken at the end of construction, and asks before changes are dropped.
 */
#include "features/stock/product_editor_dialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShortcut>
#include <QSpacerItem>
#include <QTimer>
#include <algorithm>

#include "core_domain/json_text.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/captioned_field.h"
#include "design_system/components/eliding_combo_box.h"
#include "design_system/components/field_error_line.h"
#include "design_system/components/field_pair.h"
#include "design_system/components/section_card.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/stock/product_editor_parts.h"
#include "features/stock/product_editor_rules.h"
#include "inventory/product_image_service.h"
#include "inventory/trusted_product_image_path.h"

namespace pos {
namespace {

// Takes the length from the view, so the text needs no terminating zero.
QString editorText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Turns text that is empty or only spaces into "no value", so the draft's optional parts never
// hold a blank string. For example "  4006 " gives "4006" and "   " gives nullopt.
std::optional<std::string> blankToNone(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed.toStdString();
}

// Pairs stand side by side from a width on, else one above the other.
}  // namespace

// The order matters: starting values first, then the widgets that show them, then the signal
// connections, and last refresh() and the baseline. Every key that refresh(), save() and
// draftFingerprint() look up in _fields must have been registered by then.
ProductEditorDialog::ProductEditorDialog(QWidget* parent, bool canUpdateStock, std::vector<Category> categories,
                                         std::optional<Product> product, std::vector<UnitType> unitTypes,
                                         QString dataFolder)
    : AppDialog(parent),
      _canUpdateStock(canUpdateStock),
      _editing(product.has_value()),
      _categories(std::move(categories)),
      _unitTypes(std::move(unitTypes)),
      _dataFolder(std::move(dataFolder)) {
    setObjectName("product-editor-dialog");
    const QString title = _editing ? "Edit item" : "Add item";
    setAccessibleName(title);
    // A default Product stands in when adding, so the optional parts such as barcode, tile colour
    // and expiry can be read below without asking whether an item was given.
    const Product p = product.value_or(Product{});
    // A new item starts in "general" when that id exists or when there are no categories at all.
    // Otherwise the first category in the order given is used, before the sorting below: with
    // drinks and food it is drinks.
    QString categoryId = "general";
    if (!_editing && !_categories.empty() &&
        std::none_of(_categories.begin(), _categories.end(), [](const Category& c) { return c.id == "general"; })) {
        categoryId = editorText(_categories.front().id);
    }
    // When editing, the item's own values replace these starting values. For a new item the flags
    // and the unit kind keep what the members were initialised with.
    if (_editing) {
        categoryId = editorText(p.categoryId);
        _isAvailable = p.isAvailable;
        _isFavorite = p.isFavorite;
        _isStockTracked = p.isStockTracked;
        _unitType = p.unitType;
        _unitTypeName = editorText(p.unitTypeName());
    } else {
        _unitTypeName = editorText(name(_unitType));
    }

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(12);
    // Wraps the content in a titled card and appends it to the form, so the order of the calls is
    // the order on screen.
    const auto section = [column](const QString& heading, const QString& subtitle, QWidget* content) {
        auto* card = new SectionCard(content);
        card->setTitle(heading);
        card->setSubtitle(subtitle);
        card->setAccessibleName(heading);
        column->addWidget(card);
    };
    // Stacks the parts in one plain widget, because a section card takes a single content widget.
    const auto vertical = [](std::initializer_list<QWidget*> parts) {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        for (QWidget* part : parts) layout->addWidget(part);
        return box;
    };

    // The note on who reviews the item, first in the form whatever the operator may do.
    auto* guard = new QWidget;
    guard->setObjectName("product-editor-permission-guard");
    auto* guardRow = new QHBoxLayout(guard);
    guardRow->setContentsMargins(0, 0, 0, 0);
    guardRow->setSpacing(6);
    auto* lock = new IconTile(AppIcon::lock, 18, 0, 16, [](const QWidget* self) {
        return IconTile::Look{Qt::transparent, Qt::transparent, color(appColors(self).inkSoft)};
    });
    guardRow->addWidget(lock, 0, Qt::AlignTop);
    auto* guardText = new ElidedLabel("Manager review is required before the item is saved.", TextRole::bodySmall);
    guardText->setMaxLines(3);
    guardText->setColorToken(&AppSemanticColors::inkSoft);
    guardRow->addWidget(guardText, 1);
    // The accessible name takes the full text, which a screen reader can then read even where the
    // label is cut short.
    guard->setAccessibleName(guardText->text());
    column->addWidget(guard);

    // Item.
    QLineEdit* sku = textField("sku", "Product code (optional)", _editing ? editorText(p.sku) : QString());
    QLineEdit* nameField = textField("name", "Name", _editing ? editorText(p.name) : QString());
    auto* categoryField = new QLineEdit(categoryId, this);  // the chosen id; the choice below shows it
    categoryField->hide();
    // Being in _fields gives the hidden id the same change handler as the typed fields, and puts
    // it in reach of save() and the fingerprint.
    _fields["category"] = categoryField;
    QWidget* categoryPlace = nullptr;
    // Categories with a blank id are left out, since a blank id is what save() treats as no
    // choice. The sort compares the names byte by byte, so capitals come before small letters:
    // "Zest" stands before "apple".
    std::vector<Category> options;
    for (const Category& c : _categories)
        if (!QString::fromStdString(c.id).trimmed().isEmpty()) options.push_back(c);
    std::sort(options.begin(), options.end(), [](const Category& a, const Category& b) { return a.name < b.name; });
    // With nothing to choose from, a notice takes the place of the combo box, and _category is not
    // created in this branch. The same notice later carries the category error, as there is no
    // other error line for it.
    if (options.empty()) {
        _emptyCategory = new SurfaceBox([this](const QWidget* self) {
            // The error is looked up each time the style is worked out, so the box turns to the
            // warning colours without being rebuilt; refresh() asks for the repaint.
            const bool error = !errorText("category").isEmpty();
            const auto palette = StatusPalette::fromTheme(self, error ? StatusTone::warning : StatusTone::neutral);
            return BoxStyle{.fill = color(palette.background), .border = color(palette.border), .radius = 10};
        });
        _emptyCategory->setObjectName("product-editor-category-field");
        auto* row = new QHBoxLayout(_emptyCategory);
        row->setContentsMargins(12, 10, 12, 10);
        _emptyCategoryText =
            new ElidedLabel("Add a category in Categories & units before creating items.", TextRole::bodyMedium);
        _emptyCategoryText->setMaxLines(3);
        row->addWidget(_emptyCategoryText, 1);
        _emptyCategory->setAccessibleName(_emptyCategoryText->text());
        categoryPlace = _emptyCategory;
    } else {
        // An item may carry a category id that is not in the list. It gets an entry of its own,
        // with the id as its name, at the top after the sort. Without it the combo box would show
        // another category than the one the hidden field holds and save() stores.
        const QString current = categoryId.trimmed();
        if (!current.isEmpty() && std::none_of(options.begin(), options.end(),
                                               [&](const Category& c) { return editorText(c.id) == current; })) {
            Category missing;
            missing.id = current.toStdString();
            missing.name = current.toStdString();
            options.insert(options.begin(), missing);
        }
        // Sized by a few characters, not by the longest name: a long category would widen the form past its view.
        _category = new ElidingComboBox;
        _category->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        _category->setMinimumContentsLength(12);
        _category->setObjectName("product-editor-category-field");
        _category->setAccessibleName("Category");
        for (const Category& c : options) _category->addItem(editorText(c.name), editorText(c.id));
        const int at = _category->findData(current);
        _category->setCurrentIndex(at >= 0 ? at : 0);
        // The activated signal comes only from a choice by the user, so setCurrentIndex above does
        // not reach this handler. The error is cleared explicitly because setText sends no change
        // signal when the same id is chosen again.
        connect(_category, &QComboBox::activated, this, [this, categoryField](int index) {
            categoryField->setText(_category->itemData(index).toString());
            clearError("category");
        });
        categoryPlace = labelled("Category", _category, "Used for browsing.");
    }
    QLineEdit* barcode = textField("barcode", "Scan code (optional)", editorText(p.barcode.value_or("")));

    // The stored photo's path is a long file name nobody reads: the form keeps it here and shows the picture.
    QLineEdit* image =
        textField("image", "Photo (optional)", _editing ? editorText(p.imageUrl.value_or("")) : QString());
    image->setReadOnly(true);
    // The image field goes into no layout, so it needs the dialog as its parent to be owned and
    // deleted with it. It stays in _fields and still reports changes while hidden.
    image->setParent(this);
    image->hide();
    _clearImage = new QPushButton("Remove photo");
    _clearImage->setObjectName("product-editor-clear-image-button");
    _clearImage->setToolTip("Remove photo");
    setButtonVariant(_clearImage, ButtonVariant::text);
    _thumbnail = new QLabel;
    _thumbnail->setFixedSize(56, 56);
    _thumbnail->setAlignment(Qt::AlignCenter);
    _thumbnail->setAccessibleName("Photo preview");
    _photoState = new QLabel;
    _photoState->setObjectName("product-editor-photo-state");
    _photoState->setWordWrap(true);
    auto* choose = new QPushButton("Choose");
    choose->setObjectName("product-editor-pick-image-button");
    choose->setAccessibleName("Choose photo");
    setThemedIcon(choose, AppIcon::cloudUpload, 18, &AppSemanticColors::ink);
    auto* photoRow = new QWidget;
    auto* photoLayout = new QHBoxLayout(photoRow);
    photoLayout->setContentsMargins(0, 0, 0, 0);
    photoLayout->addWidget(_thumbnail);
    photoLayout->addWidget(_photoState, 1);
    photoLayout->addWidget(_clearImage);
    photoLayout->addWidget(choose);
    // A braced list is evaluated from left to right, so the pair of product code and name is the
    // first one pushed to _pairs. isFirstPairSideBySide() relies on that.
    section("Item", "Name, category, scan code, and photo.",
            vertical({pair(labelled("Product code (optional)", sku, "Auto if blank."),
                           labelled("Name", nameField, "Shown at checkout.", "name", 2)),
                      pair(categoryPlace, labelled("Scan code (optional)", barcode, "Scan or type barcode.")),
                      labelled("Photo (optional)", photoRow, {}, "image")}));

    // Price.
    QLineEdit* unitPrice =
        textField("unitPrice", "Unit price", _editing ? editorText(json::formatDouble(p.unitPrice)) : QString());
    QLineEdit* costPrice =
        textField("costPrice", "Cost price", _editing ? editorText(json::formatDouble(p.costPrice)) : "0");
    _unit = new ElidingComboBox;
    _unit->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _unit->setMinimumContentsLength(12);
    _unit->setObjectName("product-editor-unit-type-field");
    _unit->setAccessibleName("Selling unit");
    section("Price", "Price, cost, and selling unit.",
            vertical({pair(labelled("Unit price", unitPrice, "Sale price.", "unitPrice", 2),
                           labelled("Cost price", costPrice, "For profit reports.", "costPrice", 2)),
                      labelled("Selling unit", _unit, "How it is sold.")}));

    // Checkout tile.
    QLineEdit* posColor = textField("posColor", "Tile color (optional)", editorText(p.posColor.value_or("")));
    posColor->setPlaceholderText("#E8F5E9 or pick below");
    auto* strip = new QWidget;
    auto* chips = new QHBoxLayout(strip);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    // The chips hold no colour of their own. A click writes the tone into the text field, and
    // refresh() marks the chip that matches the field, so typing a colour and picking one end in
    // the same state.
    for (const auto& [tone, shade] : product_editor::tileColors()) {
        // A square of the colour itself: a hex code tells a person nothing about the shade.
        auto* chip = new QPushButton;
        // Drops the leading "#", so the tone "#E8F5E9" would give the name
        // "product-editor-color-E8F5E9".
        chip->setObjectName("product-editor-color-" + tone.mid(1));
        chip->setAccessibleName("Tile color " + shade);
        chip->setToolTip(shade);
        chip->setCheckable(true);
        chip->setFixedSize(40, 40);
        chip->setIconSize(QSize(24, 24));
        chip->setStyleSheet("QPushButton { padding: 0; }");
        chips->addWidget(chip);
        _chips[tone] = chip;
        // The tone is copied into the handler, which runs long after the loop variable has gone.
        connect(chip, &QPushButton::clicked, this, [this, tone = tone] {
            _fields["posColor"]->setText(tone);
            clearError("posColor");
        });
    }
    auto* clearColor = new QPushButton("Clear");
    clearColor->setObjectName("product-editor-color-clear");
    setButtonVariant(clearColor, ButtonVariant::text);
    connect(clearColor, &QPushButton::clicked, this, [this] {
        _fields["posColor"]->clear();
        clearError("posColor");
    });
    clearColor->setAccessibleName("Clear tile color");
    chips->addWidget(clearColor);
    chips->addStretch(1);
    _favorite = new AppSwitchTile("Pin on Sell screen", "Show near the front.");
    _favorite->setObjectName("product-editor-favorite-switch");
    _available = new AppSwitchTile("Available for sale", "Turn off to hide from checkout.");
    _available->setObjectName("product-editor-availability-switch");
    section("Checkout tile", "Color, pin, and sale status.",
            vertical({labelled("Tile color (optional)", posColor, "Soft color for fast spotting.", "posColor"), strip,
                      _favorite, _available}));

    // Stock.
    _tracked = new AppSwitchTile("Count stock", "Turn off when not counted.");
    _tracked->setObjectName("product-editor-stock-tracked-switch");
    // Without the permission the field is disabled but save() still reads it, so a new item needs
    // a readable "0" there. With the permission it starts empty, and the quantity has to be typed.
    QLineEdit* stock =
        textField("stock", "Opening stock", _editing ? QString::number(p.stockOnHand) : (_canUpdateStock ? "" : "0"));
    stock->setEnabled(_canUpdateStock);
    QLineEdit* reorder = textField("reorder", "Reorder point", _editing ? QString::number(p.reorderLevel) : "0");
    QLineEdit* expiry = textField("expiryDate", "Expiry date (optional)",
                                  p.expiryDate ? product_editor::dateOnlyText(*p.expiryDate) : QString());
    expiry->setPlaceholderText("YYYY-MM-DD");
    auto* calendar = new QPushButton;
    calendar->setObjectName("product-editor-expiry-picker");
    calendar->setToolTip("Pick expiry date");
    calendar->setAccessibleName("Pick expiry date");
    setThemedIcon(calendar, AppIcon::lockClock, 18, &AppSemanticColors::ink);
    auto* expiryRow = new QWidget;
    auto* expiryLayout = new QHBoxLayout(expiryRow);
    expiryLayout->setContentsMargins(0, 0, 0, 0);
    expiryLayout->addWidget(expiry, 1);
    expiryLayout->addWidget(calendar);
    QWidget* stockBox = labelled("Opening stock", stock,
                                 _canUpdateStock ? "Current quantity." : "Stock update permission required.", "stock");
    // Finds the hint by the object name that labelled() gives it. This works because both texts
    // above are non-empty; labelled() makes no hint for an empty line.
    _stockHint = stockBox->findChild<QLabel*>("product-editor-hint");
    section("Stock", "Opening quantity, alert, and expiry.",
            vertical({_tracked, pair(stockBox, labelled("Reorder point", reorder, "Warn at this quantity.", "reorder", 2)),
                      labelled("Expiry date (optional)", expiryRow, "For expiry alerts.", "expiryDate")}));

    _summary = new SurfaceBox([](const QWidget* self) {
        const auto palette = StatusPalette::fromTheme(self, StatusTone::warning);
        return BoxStyle{.fill = color(palette.background), .border = color(palette.border), .radius = 10};
    });
    _summary->setObjectName("product-editor-validation-summary");
    auto* summaryRow = new QHBoxLayout(_summary);
    summaryRow->setContentsMargins(12, 10, 12, 10);
    _summaryText = new ElidedLabel({}, TextRole::bodyMedium);
    _summaryText->setMaxLines(12);
    summaryRow->addWidget(_summaryText, 1);
    // Hidden until there are errors; refresh() decides from then on whether it shows.
    _summary->hide();
    column->addWidget(_summary);
    column->addStretch(1);
    // Asks for the dialog's full width where the window allows it, so the pairs can stand side by side.
    column->addSpacerItem(new QSpacerItem(680 - 60, 0, QSizePolicy::Preferred, QSizePolicy::Fixed));

    // Only the form scrolls; the footer sits outside the scroll area, so Cancel and Save stay in
    // reach. showEvent() sets the height.
    _scroll = contentSizedScrollArea();
    _scroll->setWidget(form);
    _cancel = new QPushButton("Cancel");
    _cancel->setObjectName("product-editor-cancel-button");
    setButtonVariant(_cancel, ButtonVariant::text);
    _save = new QPushButton("Save item");
    _save->setObjectName("product-editor-save-button");
    setButtonVariant(_save, ButtonVariant::filled);
    setThemedIcon(_save, AppIcon::checkCircle, 18, onPrimary);
    auto* hint = new ElidedLabel(_editing ? "Review changes before saving." : "Create the item when ready.",
                                 TextRole::bodySmall);
    hint->setColorToken(&AppSemanticColors::inkSoft);
    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->addWidget(hint, 1);
    footerRow->addWidget(new AppDialogActionBar({_cancel, _save}));
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(12);
    bodyColumn->addWidget(_scroll, 1);
    bodyColumn->addWidget(footer);
    auto* frame = new AppDialogFrame(title, _editing ? AppIcon::edit : AppIcon::add, body, 680);
    frame->setSubtitle("Item details, price, and stock.");
    setBody(frame);

    // Return on the main keyboard and Enter on the keypad are different keys in Qt, so each needs
    // its own shortcut.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The tile colour field does not save on Enter; every other place does.
            if (QApplication::focusWidget() != _fields["posColor"]) save();
        });
    }
    // Escape takes the same way as the Cancel button, so a changed draft gets the discard question
    // instead of closing at once.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &ProductEditorDialog::requestCancel);

    // The widgets are filled before their handlers are connected, so showing the starting values
    // neither changes the flags nor calls refresh().
    _filling = true;
    fillUnitChoice();
    _favorite->toggle()->setChecked(_isFavorite);
    _available->toggle()->setChecked(_isAvailable);
    _tracked->toggle()->setChecked(_isStockTracked);
    _filling = false;
    connect(_unit, &QComboBox::activated, this, &ProductEditorDialog::chooseUnit);
    connect(_favorite->toggle(), &QAbstractButton::toggled, this, [this](bool on) {
        _isFavorite = on;
        refresh();
    });
    connect(_available->toggle(), &QAbstractButton::toggled, this, [this](bool on) {
        _isAvailable = on;
        refresh();
    });
    // refresh() also sets this switch, for instance to off while a service is selected. The
    // _filling check keeps such a change from being taken as the operator's choice and from
    // calling refresh() again.
    connect(_tracked->toggle(), &QAbstractButton::toggled, this, [this](bool on) {
        if (_filling) return;
        _isStockTracked = on;
        refresh();
    });
    // Runs after every textField() call, so all fields are covered, the hidden category and image
    // included. Each edit drops only its own field's message; the others stay until their fields
    // change or the next save. The key is copied into the handler.
    for (const auto& [key, edit] : _fields) {
        connect(edit, &QLineEdit::textChanged, this, [this, field = key] {
            clearError(field);
            refresh();
        });
    }
    // An empty field is all that removal takes: save() then passes no image, and refresh() hides
    // this button. The file itself is not touched here.
    connect(_clearImage, &QPushButton::clicked, this, [this] {
        _fields["image"]->clear();
        clearError("image");
    });
    connect(choose, &QPushButton::clicked, this, &ProductEditorDialog::pickImage);
    connect(calendar, &QPushButton::clicked, this, &ProductEditorDialog::pickExpiryDate);
    connect(_cancel, &QPushButton::clicked, this, &ProductEditorDialog::requestCancel);
    connect(_save, &QPushButton::clicked, this, &ProductEditorDialog::save);
    refresh();
    // Taken last, when every field and flag has its starting value. Anything that alters them
    // afterwards counts as an unsaved change in requestCancel().
    _baseline = draftFingerprint();
}

// Creates the edit and registers it under its key, which is also its error key. The object name is
// the key with a dash before each capital, in small letters: "unitPrice" becomes
// "product-editor-unit-price-field". The edit has no parent yet, so the caller must put it in a
// layout or give it one.
QLineEdit* ProductEditorDialog::textField(const QString& key, const QString& label, const QString& text) {
    auto* edit = new QLineEdit(text);
    QString objectName = key;
    objectName.replace(QRegularExpression("([A-Z])"), "-\\1");
    edit->setObjectName("product-editor-" + objectName.toLower() + "-field");
    edit->setAccessibleName(label);
    edit->setMinimumHeight(36);
    _fields[key] = edit;
    return edit;
}

// Puts a caption above the control and, below it, an optional hint and an optional error line.
// Only a non-empty errorKey registers a line in _errorLabels, and refresh() fills it by that key,
// so the key has to match the one used in _errors.
QWidget* ProductEditorDialog::labelled(const QString& label, QWidget* control, const QString& line,
                                       const QString& errorKey, int errorLines) {
    // A field half a row wide reserves two lines, so its longest message (a price's range) is read whole.
    auto* below = new QWidget;
    auto* lines = new QVBoxLayout(below);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    if (!line.isEmpty()) {
        auto* hint = new QLabel(line);
        hint->setObjectName("product-editor-hint");
        hint->setForegroundRole(QPalette::PlaceholderText);
        lines->addWidget(hint);
    }
    if (!errorKey.isEmpty()) {
        auto* error = new FieldErrorLine("product-editor-error-" + errorKey, nullptr, errorLines);
        lines->addWidget(error);
        _errorLabels[errorKey] = error;
    }
    return captionedField(label, control, below);
}

// Joins two fields that stand side by side when there is room, and remembers the pair so its state
// can be asked for.
QWidget* ProductEditorDialog::pair(QWidget* first, QWidget* second) {
    auto* widget = new FieldPair(first, second, product_editor::kPairSideBySideFrom, 12);
    _pairs.push_back(widget);
    return widget;
}

QLineEdit* ProductEditorDialog::field(const QString& key) const {
    const auto it = _fields.find(key);
    return it == _fields.end() ? nullptr : it->second;
}

// Expects one of the tones from tileColors(); at() throws for any other text instead of adding an
// empty entry.
QPushButton* ProductEditorDialog::colorChip(const QString& color) const { return _chips.at(color); }

// Needs at least one pair, which the constructor provides.
bool ProductEditorDialog::isFirstPairSideBySide() const { return _pairs.front()->isWide(); }

// Gives the question only while it is on screen. The pointer turns null when the question is
// deleted, and the visibility check covers one that is closed but not yet deleted. save() and
// requestCancel() use this to do nothing while the question is open.
AppConfirmationDialog* ProductEditorDialog::discardQuestion() const {
    return _discardQuestion && _discardQuestion->isVisible() ? _discardQuestion.data() : nullptr;
}

// Keeps the order in which the errors were added, which after a failed save is the order of its
// checks.
QStringList ProductEditorDialog::summaryLines() const {
    QStringList lines;
    for (const auto& [key, message] : _errors) lines << message;
    return lines;
}

QString ProductEditorDialog::errorText(const QString& key) const {
    for (const auto& [k, message] : _errors)
        if (k == key) return message;
    return {};
}

// Fills the unit list from the configured unit types, or from the built-in kinds when none has a
// usable id. It changes only the combo box, not _unitTypeName or _unitType.
void ProductEditorDialog::fillUnitChoice() {
    struct Option {
        QString id, name;
        bool tracked;
    };
    std::vector<Option> options;
    for (const UnitType& u : _unitTypes) {
        if (!editorText(u.id).trimmed().isEmpty())
            options.push_back({editorText(u.id), editorText(u.name), u.isStockTrackedByDefault});
    }
    if (options.empty()) {
        // For the built-in kinds the name serves as both id and label, and each except service
        // counts stock by default.
        for (const ProductUnitType kind : kProductUnitTypes) {
            options.push_back({editorText(name(kind)), editorText(name(kind)), kind != ProductUnitType::service});
        }
    }
    const QString current = _unitTypeName.trimmed();
    // The item's current unit stays available even if it is no longer configured. It is added
    // before the sort, so it stands in its alphabetical place, with its id as the label.
    if (!current.isEmpty() &&
        std::none_of(options.begin(), options.end(), [&](const Option& o) { return o.id == current; })) {
        options.push_back({current, current, _unitType != ProductUnitType::service});
    }
    std::sort(options.begin(), options.end(), [](const Option& a, const Option& b) { return a.name < b.name; });
    _unit->clear();
    // Each entry carries its id at position 0 and its stock default at position 1; chooseUnit()
    // reads them back by these positions.
    for (const Option& o : options) _unit->addItem(o.name, QVariantList{o.id, o.tracked});
    // A blank unit name selects the entry with the id "unit". If no entry has the wanted id, the
    // first one is shown.
    const QString selected = current.isEmpty() ? QStringLiteral("unit") : current;
    int at = 0;
    for (int i = 0; i < _unit->count(); ++i)
        if (_unit->itemData(i).toList().at(0).toString() == selected) at = i;
    _unit->setCurrentIndex(at);
}

// Picking a unit also resets the stock switch to that unit's default, replacing what the operator
// had set. A service is never counted, whatever its configured default says.
void ProductEditorDialog::chooseUnit(int index) {
    const QVariantList option = _unit->itemData(index).toList();
    _unitTypeName = option.at(0).toString();
    _unitType = productUnitTypeFromName(_unitTypeName.toStdString());
    _isStockTracked = _unitType != ProductUnitType::service && option.at(1).toBool();
    refresh();
}

// Brings the widgets in line with the fields, flags and errors. It changes no draft value, so it
// can be called after any edit and as often as needed.
void ProductEditorDialog::refresh() {
    const bool service = _unitType == ProductUnitType::service;
    _filling = true;
    // For a service the switch shows off, but _isStockTracked itself is left alone here; _filling
    // keeps the toggled handler from storing the shown value.
    _tracked->toggle()->setChecked(!service && _isStockTracked);
    _filling = false;
    _tracked->setEnabled(!service && _canUpdateStock);
    _tracked->setSubtitle(service ? "Services skip stock." : "Turn off when not counted.");
    // The typed colour is trimmed and put in capitals before it is compared, so "#e8f5e9" matches
    // a chip whose tone is "#E8F5E9". The tones must be in capitals for this to work.
    const QString color = _fields["posColor"]->text().trimmed().toUpper();
    for (const auto& [tone, chip] : _chips) {
        chip->setChecked(tone == color);
        chip->setIcon(product_editor::colorSwatch(tone, tone == color));
    }
    // A file picked in this dialog is read as picked; a stored path arrives by sync, so it is read only when the
    // photo store's rule places it inside the store.
    const QString path = _fields["image"]->text().trimmed();
    // True only for the very file picked in this dialog and only while it exists. The state text
    // follows from it: "Photo ready." for such a file, "Photo kept." for another path, "No photo
    // selected." for none.
    const bool present = !path.isEmpty() && QFileInfo::exists(path) && path == _pickedImage;
    _photoState->setText(present ? "Photo ready." : (path.isEmpty() ? "No photo selected." : "Photo kept."));
    _clearImage->setVisible(!path.isEmpty());
    QString readable = present ? path : QString();
    if (!present && !path.isEmpty()) {
        if (const auto stored = trustedProductImagePath(path.toStdString(), _dataFolder);
            stored && QFileInfo::exists(*stored))
            readable = *stored;
    }
    QImage picture;
    if (!readable.isEmpty()) {
        QImageReader reader(readable);
        // Asks the reader for the thumbnail's size directly, so the label gets a picture that fits
        // its fixed 56 by 56 square.
        reader.setScaledSize(QSize(56, 56));
        picture = reader.read();
    }
    // The error icon means that a file was there to read but gave no picture. With no path, or one
    // that may not be read or does not exist, the neutral item icon is shown.
    const AppIcon placeholder = !readable.isEmpty() ? AppIcon::error : AppIcon::inventory;
    _thumbnail->setPixmap(!picture.isNull() ? QPixmap::fromImage(picture)
                                            : iconPixmap(placeholder, appColors(this).inkSoft, 28));
    // Every error line is set each time; a key without an error gets an empty text, which removes
    // the old message.
    for (const auto& [key, label] : _errorLabels) label->setError(errorText(key));
    if (_emptyCategoryText) {
        const QString message = errorText("category");
        _emptyCategoryText->setText(message.isEmpty() ? "Add a category in Categories & units before creating items."
                                                      : message);
        _emptyCategory->update();
    }
    // Once shown, the summary keeps the room it had: fixing a field, or the last one, moves nothing under the
    // pointer. It keeps its last words while hidden so the kept room stays as tall.
    if (_summary->isVisible()) _summary->setMinimumHeight(std::max(_summary->minimumHeight(), _summary->height()));
    if (!_errors.empty()) _summaryText->setText(summaryLines().join('\n'));
    setVisibleKeepingRoom(_summary, !_errors.empty());
}

// Removes the message for one key and redraws. With no such message it returns before refresh(),
// so callers that need a redraw in any case call refresh() themselves. One removal is enough
// because a key has at most one entry.
void ProductEditorDialog::clearError(const QString& key) {
    const auto it = std::find_if(_errors.begin(), _errors.end(), [&](const auto& e) { return e.first == key; });
    if (it == _errors.end()) return;
    _errors.erase(it);
    refresh();
}

// Replaces the whole list, so messages from an earlier attempt do not linger.
void ProductEditorDialog::setErrors(std::vector<std::pair<QString, QString>> errors) {
    _errors = std::move(errors);
    refresh();
}

// Joins all that the operator can change into one text for comparison. The zero character keeps
// neighbouring fields apart: "ab" and "c" differ from "a" and "bc". The text is taken untrimmed,
// so an added space counts as a change. A new field must be added here, or edits to it would be
// lost without a question.
QString ProductEditorDialog::draftFingerprint() const {
    QStringList parts;
    for (const QString key : {"sku", "name", "category", "barcode", "image", "unitPrice", "costPrice", "stock",
                              "reorder", "expiryDate", "posColor"}) {
        parts << _fields.at(key)->text();
    }
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    parts << flag(_isAvailable) << flag(_isFavorite) << flag(_isStockTracked) << editorText(name(_unitType))
          << _unitTypeName;
    return parts.join(QChar(0));
}

void ProductEditorDialog::showEvent(QShowEvent* event) {
    // The body takes 68 % of the window's height within 320 to 680, less where the window leaves no room for the
    // heading and the footer; the form scrolls inside it.
    const int window = hostWindowSize(this).height();
    // A window 1000 high gives 680, and a form of 620 after the footer's 60. At 700 the share is
    // 476 but only 440 is left, so the form gets 380. At 400 only 140 is left, and the lower bound
    // of 160 applies.
    const int body = std::min(std::clamp(window * 68 / 100, 320, 680), window - 260);
    _scroll->setFixedHeight(std::max(160, body - 60));
    AppDialog::showEvent(event);
    // The focus is set from the event loop, after the show event has been handled. An existing
    // item gets no such jump to the name field.
    if (!_editing) QTimer::singleShot(0, this, [this] { _fields["name"]->setFocus(Qt::OtherFocusReason); });
}

// Opens the picker without blocking; the chosen path arrives later through the signal, and the
// picker deletes itself on closing.
void ProductEditorDialog::pickImage() {
    auto* picker = new QFileDialog(this, "Choose photo", {}, "Images (*.bmp *.gif *.jpeg *.jpg *.png)");
    picker->setFileMode(QFileDialog::ExistingFile);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<ProductEditorDialog> self(this);
    connect(picker, &QFileDialog::fileSelected, this, [self](const QString& path) {
        // The task is dropped on purpose: a QCoro task starts at once and runs on without its
        // handle. That is why takePickedImage() has to check for itself that the dialog still
        // exists.
        if (self) (void)self->takePickedImage(path);
    });
    picker->open();
}

// Checks the picked file and only then makes it the item's photo. A refused file leaves the
// earlier photo in place and adds an error. The path is taken by value, because the signal's
// reference may be gone when the coroutine resumes.
QCoro::Task<void> ProductEditorDialog::takePickedImage(QString path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) co_return;
    const QPointer<ProductEditorDialog> self(this);
    // The handlers below only note the refusal. The dialog may have gone during the wait, so no
    // member is touched until the check after the try block.
    std::optional<QString> refusal;
    try {
        std::string file = trimmed.toStdString();
        co_await ProductImageService::validateSelectedImage(std::move(file));
    } catch (const ProductImageException& refused) {
        refusal = QString::fromStdString(refused.what());
    } catch (const std::exception&) {
        refusal = QStringLiteral("The selected product photo could not be read. Choose another file.");
    }
    // The null check must come first, since isVisible() is itself a call on this dialog. A dialog
    // that was closed in the meantime ignores the result.
    if (!self || !isVisible()) co_return;
    if (refusal) {
        // Removes an earlier photo message first, so repeated refusals leave one entry and the
        // other fields' errors stay.
        std::erase_if(_errors, [](const auto& e) { return e.first == "image"; });
        _errors.emplace_back("image", *refusal);
        refresh();
        co_return;
    }
    // Set before the field's text: setText triggers refresh() through the change signal, and that
    // must already recognise the path as the picked one.
    _pickedImage = trimmed;
    _fields["image"]->setText(trimmed);
    clearError("image");
    // Picking the path that is already in the field sends no change signal, yet the photo's state
    // may now differ, so the redraw is asked for here.
    refresh();
}

// Shows a calendar popup below the expiry field. The field's text remains the value; the calendar
// only reads and writes it.
void ProductEditorDialog::pickExpiryDate() {
    auto* popup = new QCalendarWidget(this);
    popup->setWindowFlags(Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName("product-editor-expiry-calendar");
    popup->setAccessibleName("Pick expiry date");
    const QDate today = QDate::currentDate();
    // Runs from 1 January five years back to 1 January ten years ahead; in 2030 that is 2025 to
    // 2040. It limits the calendar only, not a date typed into the field.
    popup->setDateRange(QDate(today.year() - 5, 1, 1), QDate(today.year() + 10, 1, 1));
    const auto start = product_editor::parseDateOnly(_fields["expiryDate"]->text());
    // Opens on the date in the field, or on today when the text is blank or cannot be read.
    popup->setSelectedDate(start ? QDate::fromString(product_editor::dateOnlyText(*start), "yyyy-MM-dd") : today);
    // The activated signal comes with a double click or Enter, so a single click only moves the
    // selection and the popup stays open.
    connect(popup, &QCalendarWidget::activated, this, [this, popup](const QDate& day) {
        _fields["expiryDate"]->setText(day.toString("yyyy-MM-dd"));
        clearError("expiryDate");
        popup->close();
    });
    QWidget* anchor = _fields["expiryDate"];
    // A popup is a window of its own, so the field's lower left corner has to be turned into
    // screen coordinates.
    popup->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    popup->show();
}

// Runs all checks before it reports, so the operator sees every problem at once. Either the errors
// are shown and the dialog stays open, or the draft is stored and the dialog accepts.
void ProductEditorDialog::save() {
    if (discardQuestion()) return;
    using namespace product_editor;
    std::vector<std::pair<QString, QString>> errors;
    // Reads one amount, or notes the refusal under the field's key. The 0 returned after a refusal
    // only lets the remaining checks go on; it cannot reach the draft, because a non-empty error
    // list ends save() first.
    const auto money = [&](const QString& key, const QString& label) -> double {
        const auto reading = readMoney(_fields[key]->text(), label);
        if (const auto* refusal = std::get_if<QString>(&reading)) {
            errors.emplace_back(key, *refusal);
            return 0;
        }
        return std::get<double>(reading);
    };
    const auto whole = [&](const QString& key, const QString& label) -> std::int64_t {
        const auto reading = readWholeNumber(_fields[key]->text(), label);
        if (const auto* refusal = std::get_if<QString>(&reading)) {
            errors.emplace_back(key, *refusal);
            return 0;
        }
        return std::get<std::int64_t>(reading);
    };
    const QString sku = _fields["sku"]->text().trimmed();
    const QString productName = _fields["name"]->text().trimmed();
    const QString category = _fields["category"]->text().trimmed();
    const double unitPrice = money("unitPrice", "Unit price");
    const double costPrice = money("costPrice", "Cost price");
    if (_unitType == ProductUnitType::service) _isStockTracked = false;
    const std::int64_t stock = whole("stock", "Opening stock");
    const std::int64_t reorder = whole("reorder", "Restock alert level");
    const QString expiryText = _fields["expiryDate"]->text().trimmed();
    const std::optional<DateTime> expiry = parseDateOnly(expiryText);
    // A blank date is allowed and means no expiry; only text that is there and cannot be read is
    // an error.
    if (!expiryText.isEmpty() && !expiry)
        errors.emplace_back("expiryDate", "Expiry date must use YYYY-MM-DD or be blank.");
    const QString colorText = _fields["posColor"]->text().trimmed();
    if (!colorText.isEmpty() && !isValidHexColor(colorText)) {
        errors.emplace_back("posColor", "Use a safe hex color like #E8F5E9 or leave blank.");
    }
    if (productName.isEmpty()) errors.emplace_back("name", "Item name is required before saving.");
    // The second check catches an id that is filled in although no categories exist, such as the
    // starting "general". The two exclude each other, so the category gets one message at most.
    if (category.isEmpty()) {
        errors.emplace_back("category", "Choose a category before saving the item.");
    } else if (_categories.empty()) {
        errors.emplace_back("category", "No categories are available. Add one in Categories & units first.");
    }
    if (!errors.empty()) {
        setErrors(std::move(errors));
        // Moves to the first failing field in the order of the checks, so a wrong price comes
        // before a missing name. Category and image are passed over because their line edits are
        // hidden and cannot take the focus. The list is read from _errors, as the local one has
        // been moved from.
        for (const auto& [key, message] : _errors) {
            if (key == "category" || key == "image") continue;
            _fields[key]->setFocus(Qt::OtherFocusReason);
            _scroll->ensureWidgetVisible(_fields[key]);
            break;
        }
        return;
    }
    // Stored before accept(), so the draft is in place when the dialog finishes. It is assigned
    // nowhere else here. The optional texts go through blankToNone(), and the colour is stored in
    // its normalised form.
    _answer = ProductEditorDraft{
        .sku = sku.toStdString(),
        .name = productName.toStdString(),
        .categoryId = category.toStdString(),
        .unitPrice = unitPrice,
        .openingStock = stock,
        .barcode = blankToNone(_fields["barcode"]->text()),
        .imageUrl = blankToNone(_fields["image"]->text()),
        .costPrice = costPrice,
        .reorderLevel = reorder,
        .expiryDate = expiry,
        .isAvailable = _isAvailable,
        .unitType = _unitType,
        .unitTypeName = _unitTypeName.toStdString(),
        .isFavorite = _isFavorite,
        .posColor = colorText.isEmpty() ? std::nullopt : std::optional(normalizeHexColor(colorText).toStdString()),
        .isStockTracked = _unitType != ProductUnitType::service && _isStockTracked};
    accept();
}

// The shared way out for Cancel and Escape. An unchanged draft closes at once; a changed one
// closes only after the operator confirms. Pressing Escape again while the question is open does
// not open a second one.
void ProductEditorDialog::requestCancel() {
    if (discardQuestion()) return;
    if (draftFingerprint() == _baseline) {
        reject();
        return;
    }
    const ConfirmationRequest question = discardDraftRequest(
        "Discard unsaved item changes?",
        "This item draft has not been saved. Keep editing to preserve it, or discard the changes and close.");
    // The answer comes later through a callback, so the dialog is held by a pointer that turns
    // null if it is deleted first. Choosing to keep editing does nothing, and the form stays as it
    // was.
    const QPointer<ProductEditorDialog> self(this);
    _discardQuestion = openAppConfirmationDialog(this, question, [self](bool discard) {
        if (self && discard) self->reject();
    });
    _discardQuestion->setObjectName("product-editor-discard");
}

// Entry point for callers: creates the dialog and gives a task that ends with its answer. The
// lists, the item and the folder are moved in, so the dialog works on its own copies while the
// caller waits.
QCoro::Task<std::optional<ProductEditorDraft>> showProductEditorDialog(QWidget* parent, bool canUpdateStock,
                                                                       std::vector<Category> categories,
                                                                       std::optional<Product> product,
                                                                       std::vector<UnitType> unitTypes,
                                                                       QString dataFolder) {
    return awaitDialogAnswer(new ProductEditorDialog(parent, canUpdateStock, std::move(categories), std::move(product),
                                                     std::move(unitTypes), std::move(dataFolder)));
}

}  // namespace pos
