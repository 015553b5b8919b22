/*
 * Builds and runs the settings panel for discounts and tax. The constructor makes the discount
 * half and finish adds the tax half later, so code reached before finish must cope without the tax
 * widgets. User actions go through planning functions in setup or straight to a new list, then to
 * the back office, and the result is passed to the card's report. Several methods then read the
 * card's action error to tell whether the save worked. refresh draws everything from stored
 * settings and rebuilds chips when their list differs from the one last shown, while _editingCode
 * and _editingLine hold the tax line being edited.
 */
#include "features/setup/settings/discounts_tax_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/components/captioned_field.h"
#include "design_system/components/expandable_section.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/setup/settings/setup_rules.h"
#include "features/setup/settings_widgets.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/demo_pos_controller.h"

namespace pos {

namespace {

// Fixed notation with two places, so 7.5 becomes "7.50" and 20 becomes "20.00", the same form the
// Ghana rate is written in below.
QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

QLineEdit* numberField(const QString& name, QWidget* parent) {
    QLineEdit* field = limitedField(name, 12, parent);
    // The hint asks an on-screen keyboard for number keys. It doesn't check the text, so the
    // content still has to be parsed on save.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

// This order is the row order of the tax mode dropdown. The handler in finish uses the chosen row
// as an index into this array, so both must keep coming from the same list.
constexpr TaxMode kTaxModes[] = {TaxMode::off, TaxMode::generic, TaxMode::ghana, TaxMode::custom};

}  // namespace

DiscountsTaxSection::DiscountsTaxSection(SystemSettingsCard& card) : SettingsSectionBody(card), _card(card) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Discounts.
    column->addWidget(sectionHeading(QStringLiteral("Discounts"), this));
    _discountBadges = new BadgeRow(this);
    column->addWidget(_discountBadges);
    auto* discountRow = new QHBoxLayout;
    discountRow->setSpacing(8);
    auto* discountBox = new CaptionedField(QStringLiteral("Default %"), this);
    _discount = numberField(QStringLiteral("Default %"), discountBox);
    discountBox->setField(_discount);
    _saveDiscount = new QPushButton(QStringLiteral("Save discount"), this);
    _saveDiscount->setAccessibleName(QStringLiteral("Save discount"));
    setButtonVariant(_saveDiscount, ButtonVariant::outlined);
    discountRow->addWidget(discountBox);
    discountRow->addWidget(_saveDiscount, 0, Qt::AlignBottom);
    discountRow->addStretch(1);
    column->addLayout(discountRow);

    _savedGroup = new SettingsGroup(QStringLiteral("Saved discounts"), this);
    // The body belongs to the group's section, so it is deleted along with it.
    auto* savedBody = new QWidget(_savedGroup->section());
    auto* savedColumn = new QVBoxLayout(savedBody);
    savedColumn->setContentsMargins(0, 4, 0, 4);
    savedColumn->setSpacing(8);
    _discountChips = new FlowBox(savedBody);
    savedColumn->addWidget(_discountChips);
    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    auto* nameBox = new CaptionedField(QStringLiteral("Name"), savedBody);
    _discountName = limitedField(QStringLiteral("Name"), 80, nameBox);
    nameBox->setField(_discountName);
    auto* typeBox = new CaptionedField(QStringLiteral("Type"), savedBody);
    _discountType = choiceBox(QStringLiteral("Type"),
                              {{QStringLiteral("Fixed amount"), QStringLiteral("fixed")},
                               {QStringLiteral("Percentage"), QStringLiteral("percentage")}},
                              typeBox);
    typeBox->setField(_discountType);
    // Moves the dropdown off its first entry, "Fixed amount". Setting a row from code doesn't emit
    // activated, so _draftDiscountType isn't updated here and its starting value has to agree with
    // this choice.
    showChoice(_discountType, QStringLiteral("percentage"));
    auto* valueBox = new CaptionedField(QStringLiteral("Value"), savedBody);
    _discountValue = numberField(QStringLiteral("Value"), valueBox);
    valueBox->setField(_discountValue);
    _addDiscount = new QPushButton(QStringLiteral("Add"), savedBody);
    _addDiscount->setAccessibleName(QStringLiteral("Add saved discount"));
    setThemedIcon(_addDiscount, AppIcon::add, 16, &AppSemanticColors::primary);
    entry->addWidget(nameBox, 2);
    entry->addWidget(typeBox, 1);
    entry->addWidget(valueBox, 1);
    entry->addWidget(_addDiscount, 0, Qt::AlignBottom);
    savedColumn->addLayout(entry);
    _savedGroup->setBody(savedBody);
    column->addWidget(_savedGroup);

    // The draft text is the stored rate with two decimals, but the change test compares the
    // numbers themselves, so rounding for display can't hide a new stored value.
    card.seedDraft(
        _discount, [](const SystemSettings& s) { return twoDecimals(s.defaultDiscountRate); },
        [](const SystemSettings& now, const SystemSettings& before) {
            return now.defaultDiscountRate != before.defaultDiscountRate;
        });
    // Return in the field and the button take the same path with no arguments, which leaves the
    // show-tax, tax mode and price mode choices out of the request to change.
    connect(_discount, &QLineEdit::returnPressed, this, [this] { saveDiscountTax(); });
    connect(_saveDiscount, &QPushButton::clicked, this, [this] { saveDiscountTax(); });
    // The choice is kept in _draftDiscountType until a discount is added; nothing is saved here.
    // Any data other than "fixed" counts as percentage.
    connect(_discountType, &QComboBox::activated, this, [this](int index) {
        _draftDiscountType = _discountType->itemData(index).toString() == QStringLiteral("fixed")
                                 ? DiscountType::fixed
                                 : DiscountType::percentage;
    });
    connect(_addDiscount, &QPushButton::clicked, this, &DiscountsTaxSection::addDiscountRule);
}

// Adds the tax widgets below the discounts in the same column. It connects their signals and
// registers the tax draft here, since neither could be done before the widgets existed.
void DiscountsTaxSection::finish() {
    // _example is the last widget created, so a non-null pointer means the tax half is complete. A
    // second call returns before it can add everything twice.
    if (_example) return;
    // The cast is valid because the constructor installs a QVBoxLayout as this panel's layout;
    // changing the layout type there means changing it here.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Tax.
    column->addWidget(sectionHeading(QStringLiteral("Tax"), this));
    _cloudBanner = new SyncBanner(QStringLiteral("Tax is managed in Tenant Admin"),
                                  QStringLiteral("This cloud-linked register receives receipt and tax authority from the "
                                                 "selected store and branch. Discounts, printer and device preferences "
                                                 "remain local here."),
                                  StatusTone::info, AppIcon::info, false, this);
    _cloudBanner->setAccessibleName(QStringLiteral("Tax is managed in Tenant Admin"));
    column->addWidget(_cloudBanner);
    _taxBadges = new BadgeRow(this);
    column->addWidget(_taxBadges);
    auto* taxRow = new QHBoxLayout;
    taxRow->setSpacing(8);
    std::vector<std::pair<QString, QString>> modes;
    // The stored data is the enum's number as text, which refresh uses to find the row. It is
    // separate from the row index, so kTaxModes may be in a different order from the enum.
    for (TaxMode mode : kTaxModes) modes.emplace_back(setup::taxModeText(mode), QString::number(static_cast<int>(mode)));
    auto* taxModeBox = new CaptionedField(QStringLiteral("Tax mode"), this);
    _taxMode = choiceBox(QStringLiteral("Tax mode"), modes, taxModeBox);
    taxModeBox->setField(_taxMode);
    auto* priceModeBox = new CaptionedField(QStringLiteral("Prices"), this);
    _priceMode = choiceBox(QStringLiteral("Prices"),
                           {{setup::priceModeOptionText(TaxPriceMode::exclusive), QStringLiteral("exclusive")},
                            {setup::priceModeOptionText(TaxPriceMode::inclusive), QStringLiteral("inclusive")}},
                           priceModeBox);
    priceModeBox->setField(_priceMode);
    auto* taxBox = new CaptionedField(QStringLiteral("Tax %"), this);
    _tax = numberField(QStringLiteral("Tax %"), taxBox);
    taxBox->setField(_tax);
    _ghana = new QPushButton(QStringLiteral("Ghana taxes"), this);
    _ghana->setAccessibleName(QStringLiteral("Ghana taxes"));
    setThemedIcon(_ghana, AppIcon::shield, 16, &AppSemanticColors::primary);
    taxRow->addWidget(taxModeBox, 3);
    taxRow->addWidget(priceModeBox, 2);
    taxRow->addWidget(taxBox, 1);
    taxRow->addWidget(_ghana, 0, Qt::AlignBottom);
    column->addLayout(taxRow);
    auto* switches = new FlowBox(this);
    _showTax = switchChip(QStringLiteral("Show tax"), switches);
    _showImages = switchChip(QStringLiteral("Show item images"), switches);
    switches->add(_showTax);
    switches->add(_showImages);
    column->addWidget(switches);

    _linesGroup = new SettingsGroup(QStringLiteral("Tax lines"), this);
    auto* linesBody = new QWidget(_linesGroup->section());
    auto* linesColumn = new QVBoxLayout(linesBody);
    linesColumn->setContentsMargins(0, 4, 0, 4);
    linesColumn->setSpacing(8);
    _noTax = new SyncBanner(QStringLiteral("No tax yet"), QStringLiteral("Choose a tax profile or add a tax line."),
                            StatusTone::neutral, AppIcon::info, false, linesBody);
    _noTax->setAccessibleName(QStringLiteral("No tax yet"));
    _linesHeading = sectionHeading(QStringLiteral("Tax lines"), linesBody);
    _taxChips = new FlowBox(linesBody);
    linesColumn->addWidget(_noTax);
    linesColumn->addWidget(_linesHeading);
    linesColumn->addWidget(_taxChips);
    auto* lineEntry = new QHBoxLayout;
    lineEntry->setSpacing(8);
    auto* codeBox = new CaptionedField(QStringLiteral("Code"), linesBody);
    _taxCode = limitedField(QStringLiteral("Code"), 16, codeBox);
    codeBox->setField(_taxCode);
    auto* taxNameBox = new CaptionedField(QStringLiteral("Name"), linesBody);
    _taxName = limitedField(QStringLiteral("Name"), 80, taxNameBox);
    // The discount entry above also has a field called "Name", so this one gets a distinct name
    // for screen readers.
    _taxName->setAccessibleName(QStringLiteral("Tax line name"));
    taxNameBox->setField(_taxName);
    auto* rateBox = new CaptionedField(QStringLiteral("Rate %"), linesBody);
    _taxRate = numberField(QStringLiteral("Rate %"), rateBox);
    rateBox->setField(_taxRate);
    _addTax = new QPushButton(QStringLiteral("Add tax"), linesBody);
    _cancelEdit = new QPushButton(QStringLiteral("Cancel edit"), linesBody);
    _cancelEdit->setAccessibleName(QStringLiteral("Cancel edit"));
    setButtonVariant(_cancelEdit, ButtonVariant::text);
    lineEntry->addWidget(codeBox, 1);
    lineEntry->addWidget(taxNameBox, 2);
    lineEntry->addWidget(rateBox, 1);
    lineEntry->addWidget(_addTax, 0, Qt::AlignBottom);
    lineEntry->addWidget(_cancelEdit, 0, Qt::AlignBottom);
    linesColumn->addLayout(lineEntry);
    _linesGroup->setBody(linesBody);
    column->addWidget(_linesGroup);

    _example = new SyncBanner(QStringLiteral("Example total"), {}, StatusTone::neutral, AppIcon::calculator, false, this);
    _example->setAccessibleName(QStringLiteral("Example total"));
    column->addWidget(_example);

    _card.seedDraft(
        _tax, [](const SystemSettings& s) { return twoDecimals(s.defaultTaxRate); },
        [](const SystemSettings& now, const SystemSettings& before) {
            return now.defaultTaxRate != before.defaultTaxRate;
        });

    connect(_tax, &QLineEdit::returnPressed, this, [this] {
        // refresh enables this field in generic mode alone, with editing on and no cloud link. The
        // check keeps Return from saving in any other state.
        if (_tax->isEnabled()) saveDiscountTax();
    });
    connect(_taxMode, &QComboBox::activated, this, [this](int index) {
        // The empty first argument leaves the show-tax choice unset, so the plan is told about the
        // mode and nothing else. The row index is valid because the rows were filled from
        // kTaxModes.
        saveDiscountTax(std::nullopt, kTaxModes[index]);
    });
    connect(_priceMode, &QComboBox::activated, this, [this](int index) {
        saveDiscountTax(std::nullopt, std::nullopt,
                        _priceMode->itemData(index).toString() == QStringLiteral("inclusive") ? TaxPriceMode::inclusive
                                                                                               : TaxPriceMode::exclusive);
    });
    connect(_ghana, &QPushButton::clicked, this, &DiscountsTaxSection::applyGhanaTaxProfile);
    // A click flips the chip before the save has been tried. Refreshing afterwards puts it back to
    // the stored value if the change was refused.
    connect(_showTax, &QPushButton::clicked, this, [this](bool on) {
        saveDiscountTax(on);
        refresh(_card.settings(), _card.editing());
    });
    // This switch has its own back office call and doesn't pass through the tax plan, so the tax
    // drafts are neither checked nor saved with it.
    connect(_showImages, &QPushButton::clicked, this, [this](bool on) {
        _card.report(_card.controller().backOffice().updateCartItemImagesSetting(on));
        refresh(_card.settings(), _card.editing());
    });
    connect(_addTax, &QPushButton::clicked, this, &DiscountsTaxSection::addTaxComponent);
    connect(_cancelEdit, &QPushButton::clicked, this, [this] { cancelTaxComponentEdit(true); });
    // Gives the add button its icon and accessible name and hides the cancel button, as no line is
    // being edited yet.
    refreshEditState();
}

// Asked afresh each time instead of being stored, so a register linked while the panel is open is
// treated as linked at the next refresh or save.
bool DiscountsTaxSection::cloudLinked() const { return _card.controller().connectivity().hasCloudIdentityLink(); }

// Text that can't be read as a number counts as 0, which gives saveTax a value in every case.
double DiscountsTaxSection::discountDraftOrZero() const { return setup::readNumber(_discount->text()).value_or(0); }

// Saves the discount and tax settings together. An argument left empty means the caller isn't
// changing that setting. The stored values, both drafts and the link state go to the plan, which
// returns either a complete input or an error; with an error, nothing is sent and the drafts stay
// as typed.
void DiscountsTaxSection::saveDiscountTax(std::optional<bool> showTaxOnReceipts, std::optional<TaxMode> taxMode,
                                          std::optional<TaxPriceMode> taxPriceMode) {
    // Before the tax half is built its draft is the stored rate.
    const QString taxDraft = _tax ? _tax->text() : twoDecimals(_card.settings().defaultTaxRate);
    // The link state goes into the plan so that the decision about tax on a linked register is
    // made in one place.
    const setup::DiscountTaxPlan plan = setup::planDiscountTaxSave(
        _card.settings(), _discount->text(), taxDraft, showTaxOnReceipts, taxMode, taxPriceMode, cloudLinked());
    if (!plan.input) {
        _card.setActionError(plan.error);
        return;
    }
    // Choosing Ghana brings the field to the same 20.00 that applyGhanaTaxProfile writes. A linked
    // register is skipped, as is a panel whose tax field hasn't been built.
    if (plan.input->taxMode == TaxMode::ghana && !cloudLinked() && _tax) _tax->setText(QStringLiteral("20.00"));
    _card.report(_card.controller().backOffice().updateDiscountTaxSettings(*plan.input));
}

// Saves a new set of tax lines with its mode and rate. The update takes the whole record, so
// show-tax and price mode are copied from the stored settings. The discount comes from its field
// instead, so a discount typed but not yet saved is stored along with the tax change.
void DiscountsTaxSection::saveTax(const std::vector<TaxComponent>& lines, TaxMode mode, double rate) {
    const SystemSettings& stored = _card.settings();
    _card.report(_card.controller().backOffice().updateDiscountTaxSettings(
        DiscountTaxSettingsInput{.discountRate = discountDraftOrZero(),
                                 .showTaxOnReceipts = stored.showTaxOnReceipts,
                                 .taxComponents = lines,
                                 .taxMode = mode,
                                 .taxPriceMode = stored.taxPriceMode,
                                 .taxRate = rate}));
}

// Replaces the current lines with the Ghana set at a rate of 20. The tax field must exist, so this
// can run only after finish; its button is created there.
void DiscountsTaxSection::applyGhanaTaxProfile() {
    _tax->setText(QStringLiteral("20.00"));
    saveTax(SystemSettings::ghanaTaxComponents(), TaxMode::ghana, 20);
    // An empty action error is the sign that the save went through. On failure the half-typed tax
    // line stays in its fields.
    if (_card.actionError().isEmpty()) cancelTaxComponentEdit(false);
}

// Adds a new line or replaces the one being edited, depending on _editingCode. The plan also
// receives _editingLine, the line as it was when editing began, so it can tell when the stored
// line has since changed.
void DiscountsTaxSection::addTaxComponent() {
    const setup::TaxLinePlan plan = setup::planTaxLine(
        _card.settings(), {_taxCode->text(), _taxName->text(), _taxRate->text()}, _editingCode, _editingLine);
    if (!plan.error.isEmpty()) {
        // The edited line no longer matches what is stored, so the edit is dropped. Other errors
        // leave the text in place to be corrected. Passing false leaves the error alone, and the
        // next call sets the plan's message.
        if (plan.staleEdit) cancelTaxComponentEdit(false);
        _card.setActionError(plan.error);
        return;
    }
    // Saving a line by hand sets the mode to custom, whatever mode was stored before, and takes
    // the rate from the new lines rather than from the tax field.
    saveTax(plan.lines, TaxMode::custom, setup::sumOfRates(plan.lines));
    if (_card.actionError().isEmpty()) cancelTaxComponentEdit(false);
}

// Begins an edit without saving anything. The code is kept apart from the text fields, because the
// user may change the code itself and the original is still needed to find the line.
void DiscountsTaxSection::editTaxComponent(const TaxComponent& line) {
    _editingCode = line.code;
    // A full copy, so later changes to the stored line can be noticed when the edit is saved.
    _editingLine = line;
    _taxCode->setText(QString::fromStdString(line.code));
    _taxName->setText(QString::fromStdString(line.label));
    _taxRate->setText(twoDecimals(line.ratePercent));
    // Clears a message from an earlier action so that it isn't taken to be about this line.
    _card.setActionError({});
    refreshEditState();
}

// Ends the edit and empties the entry fields; stored tax lines are untouched. The cancel button
// passes true to clear the message as well, while the calls made after a save or a stale edit pass
// false.
void DiscountsTaxSection::cancelTaxComponentEdit(bool clearError) {
    _editingCode.reset();
    _editingLine.reset();
    _taxCode->clear();
    _taxName->clear();
    _taxRate->clear();
    if (clearError) _card.setActionError({});
    // Must come after _editingCode is reset, as that value decides the button text and whether
    // cancel is shown.
    refreshEditState();
}

// Saves the remaining lines as custom tax with a rate worked out from them. Removing the last line
// therefore leaves custom mode with an empty list instead of switching tax off.
void DiscountsTaxSection::removeTaxComponent(const TaxComponent& line) {
    const std::vector<TaxComponent> lines = setup::linesWithout(_card.settings(), line);
    saveTax(lines, TaxMode::custom, setup::sumOfRates(lines));
    // After a failed save the line still exists, so an edit of it may go on.
    if (!_card.actionError().isEmpty()) return;
    // If the removed line was the one being edited, the edit has nothing left to replace and is
    // ended. Codes match regardless of case, so removing "vat" also ends an edit of "VAT"; an edit
    // of another line continues.
    if (_editingCode && QString::fromStdString(*_editingCode).compare(QString::fromStdString(line.code),
                                                                       Qt::CaseInsensitive) == 0) {
        cancelTaxComponentEdit(false);
    }
}

// Builds a discount from the three entry controls and appends it to the stored list. The current
// time in microseconds supplies the number for its id.
void DiscountsTaxSection::addDiscountRule() {
    const std::vector<DiscountRule>& stored = _card.settings().discountRules;
    std::int64_t micros = _card.controller().clock().nowUtc().microsecondsSinceEpoch();
    // Two discounts added within one clock tick still get their own ids.
    while (std::any_of(stored.begin(), stored.end(),
                       [&](const DiscountRule& r) { return r.id == "discount_" + std::to_string(micros); })) {
        // With discount_1000 and discount_1001 stored and a clock at 1000, this steps to 1002. It
        // ends because the list is finite, and it holds only while planDiscountRule forms ids from
        // the same prefix and number.
        ++micros;
    }
    const setup::DiscountRulePlan plan =
        setup::planDiscountRule(_discountName->text(), _discountValue->text(), _draftDiscountType, micros);
    if (!plan.rule) {
        _card.setActionError(plan.error);
        return;
    }
    // stored refers to the card's own list, so the new rule goes into a copy. A refused update
    // then leaves the card's settings as they were.
    std::vector<DiscountRule> rules = stored;
    rules.push_back(*plan.rule);
    const bool saved = _card.controller().backOffice().updateDiscountRules(rules);
    _card.report(saved);
    // The fields are emptied after a successful save and otherwise keep their text for another
    // try. The type isn't reset, so several discounts of one kind can be entered in a row.
    if (saved) {
        _discountName->clear();
        _discountValue->clear();
    }
}

// Copies every rule except the one with this id, keeping their order. An unknown id simply sends
// the same list again.
void DiscountsTaxSection::removeDiscountRule(const std::string& id) {
    std::vector<DiscountRule> rules;
    for (const DiscountRule& rule : _card.settings().discountRules) {
        if (rule.id != id) rules.push_back(rule);
    }
    _card.report(_card.controller().backOffice().updateDiscountRules(rules));
}

// Changes the active flag of the matching rule in a copy and keeps its place in the list, which
// matters because refresh pairs chips with rules by position.
void DiscountsTaxSection::toggleDiscountRule(const std::string& id, bool active) {
    std::vector<DiscountRule> rules = _card.settings().discountRules;
    for (DiscountRule& rule : rules) {
        if (rule.id == id) rule = rule.copyWith(active);
    }
    _card.report(_card.controller().backOffice().updateDiscountRules(rules));
    // The click may already have flipped the chip on screen, so it is set again from the stored
    // rule even when the update failed.
    refresh(_card.settings(), _card.editing());
}

std::vector<ActionChip*> DiscountsTaxSection::discountChips() const {
    std::vector<ActionChip*> chips;
    // The cast relies on refresh adding nothing but ActionChip objects to this box; any other
    // widget put there would break it.
    for (QWidget* item : _discountChips->items()) chips.push_back(static_cast<ActionChip*>(item));
    return chips;
}

std::vector<ActionChip*> DiscountsTaxSection::taxChips() const {
    std::vector<ActionChip*> chips;
    for (QWidget* item : _taxChips->items()) chips.push_back(static_cast<ActionChip*>(item));
    return chips;
}

// Switches the entry row between adding and editing. _editingCode alone decides this, so call it
// after each change to that value.
void DiscountsTaxSection::refreshEditState() {
    const bool editingLine = _editingCode.has_value();
    _addTax->setText(editingLine ? QStringLiteral("Save tax") : QStringLiteral("Add tax"));
    // Follows the visible text, so a screen reader announces saving during an edit and adding
    // otherwise.
    _addTax->setAccessibleName(_addTax->text());
    setThemedIcon(_addTax, editingLine ? AppIcon::save : AppIcon::add, 16, &AppSemanticColors::primary);
    _cancelEdit->setVisible(editingLine);
}

// Shows stored settings without saving. Draft fields are enabled or disabled but not written, so
// typed text survives a refresh. The discount half is done first because it exists from
// construction.
void DiscountsTaxSection::refresh(const SystemSettings& settings, bool editing) {
    const bool linked = cloudLinked();
    // On a linked register the tax mode, price mode, rate, Ghana button and show-tax switch stay
    // disabled even while the rest can be edited.
    const bool taxEditing = editing && !linked;

    // Discounts.
    int active = 0;
    // Inactive rules aren't counted, so three stored rules with one switched off give "2 saved"
    // and "2 ready for checkout."
    for (const DiscountRule& rule : settings.discountRules) active += rule.isActive ? 1 : 0;
    _discountBadges->setBadges(
        {{QString::number(settings.defaultDiscountRate, 'f', 1) + QStringLiteral("% default"),
          settings.defaultDiscountRate > 0 ? StatusTone::info : StatusTone::neutral, AppIcon::tune},
         {QStringLiteral("%1 saved").arg(active), active >= 1 ? StatusTone::success : StatusTone::neutral,
          AppIcon::none}});
    _savedGroup->setSubtitle(active > 0 ? QStringLiteral("%1 ready for checkout.").arg(active)
                                        : QStringLiteral("No active saved discount."));
    // Compared with the list the chips were last built from. An unchanged list keeps its chips and
    // their connections, which makes frequent refreshes cheap.
    if (settings.discountRules != _shownRules) {
        _discountChips->clear();
        for (const DiscountRule& rule : settings.discountRules) {
            const QString text = setup::discountChipText(rule);
            auto* chip = new ActionChip(text, AppIcon::close,
                                        QStringLiteral("Remove ") + QString::fromStdString(rule.name), _discountChips);
            // The id and state are copied into the handler because rule refers to a list that can
            // be replaced later. on is the state when the chip was built, so a changed active flag
            // must lead to a rebuild or the next click would ask for the wrong state.
            connect(chip->chip(), &QPushButton::clicked, this,
                    [this, id = rule.id, on = rule.isActive] { toggleDiscountRule(id, !on); });
            connect(chip->trailingButton(), &QToolButton::clicked, this, [this, id = rule.id] { removeDiscountRule(id); });
            _discountChips->add(chip);
        }
        _shownRules = settings.discountRules;
    }
    const std::vector<ActionChip*> discountChipList = discountChips();
    // Chip i belongs to rule i, since both follow the order of the list. This runs even without a
    // rebuild, to undo a click whose save was refused; the double bound guards against the two
    // lists differing in length.
    for (std::size_t i = 0; i < discountChipList.size() && i < settings.discountRules.size(); ++i) {
        const QSignalBlocker quiet(discountChipList[i]->chip());
        discountChipList[i]->chip()->setChecked(settings.discountRules[i].isActive);
        discountChipList[i]->setInteractive(editing, editing);
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{_discount, _saveDiscount, _discountName, _discountType,
                                                           _discountValue, _addDiscount}) {
        widget->setEnabled(editing);
    }
    // Until finish has run, the tax widgets below don't exist, so going on would use pointers that
    // aren't set.
    if (!isFinished()) return;

    // Tax.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{_showImages, _taxCode, _taxName, _taxRate, _addTax, _cancelEdit}) {
        widget->setEnabled(editing);
    }
    _cloudBanner->setVisible(linked);
    const double effective = settings.effectiveTaxRate();
    // Both conditions are needed: custom mode with an effective rate of 0 still charges nothing,
    // so its badges and the example stay neutral.
    const bool taxing = settings.taxMode != TaxMode::off && effective > 0;
    _taxBadges->setBadges({{setup::taxModeText(settings.taxMode), taxing ? StatusTone::success : StatusTone::neutral,
                            AppIcon::receipt},
                           {QString::number(effective, 'f', 1) + QStringLiteral("% tax"),
                            taxing ? StatusTone::info : StatusTone::neutral, AppIcon::none},
                           {setup::priceModeBadgeText(settings.taxPriceMode), StatusTone::neutral, AppIcon::none}});
    // Looks up the row by the same number text that finish stored as its data, not by row
    // position.
    showChoice(_taxMode, QString::number(static_cast<int>(settings.taxMode)));
    showChoice(_priceMode, settings.taxPriceMode == TaxPriceMode::inclusive ? QStringLiteral("inclusive")
                                                                            : QStringLiteral("exclusive"));
    _taxMode->setEnabled(taxEditing);
    _priceMode->setEnabled(taxEditing);
    _ghana->setEnabled(taxEditing);
    _showTax->setEnabled(taxEditing);
    // The rate can be typed in generic mode alone. For Ghana it is fixed at 20, and for custom tax
    // it is worked out from the lines, so a typed value would have no place there.
    _tax->setEnabled(taxEditing && settings.taxMode == TaxMode::generic);
    {
        // Keeps setChecked from emitting toggled, so showing the stored state can't look like a
        // user change.
        const QSignalBlocker quietTax(_showTax);
        const QSignalBlocker quietImages(_showImages);
        _showTax->setChecked(settings.showTaxOnReceipts);
        _showImages->setChecked(settings.showCartItemImages);
    }

    const std::vector<TaxComponent> lines = settings.activeTaxComponents();
    // A line can be edited or removed in custom mode, with editing on and no cloud link. In other
    // modes the chips just show which lines apply.
    const bool linesInteractive = settings.taxMode == TaxMode::custom && taxEditing;
    _linesGroup->setSubtitle(lines.empty() ? QStringLiteral("No tax lines added.")
                                           : QStringLiteral("%1 line(s) active.").arg(lines.size()));
    // The banner and the heading take turns: exactly one of them is shown, depending on whether
    // any line is active.
    _noTax->setVisible(lines.empty());
    _linesHeading->setVisible(!lines.empty());
    if (lines != _shownLines) {
        _taxChips->clear();
        for (const TaxComponent& line : lines) {
            auto* chip = new ActionChip(setup::taxChipText(line), AppIcon::close,
                                        QStringLiteral("Remove ") + QString::fromStdString(line.label), _taxChips);
            // A click on a tax chip opens the line for editing and has no on or off state, unlike
            // the discount chips.
            chip->chip()->setCheckable(false);
            // The whole line is captured by value, since lines is local to this call and gone by
            // the time the user clicks.
            connect(chip->chip(), &QPushButton::clicked, this, [this, line] { editTaxComponent(line); });
            connect(chip->trailingButton(), &QToolButton::clicked, this, [this, line] { removeTaxComponent(line); });
            _taxChips->add(chip);
        }
        _shownLines = lines;
    }
    // Kept outside the rebuild because the mode or the editing state can change while the lines
    // stay the same. The remove button is hidden outside custom mode, not merely disabled.
    for (ActionChip* chip : taxChips()) {
        chip->setInteractive(linesInteractive, linesInteractive);
        chip->trailingButton()->setVisible(settings.taxMode == TaxMode::custom);
    }

    _example->setContent(QStringLiteral("Example total"), setup::exampleTotalText(settings),
                         taxing ? StatusTone::success : StatusTone::neutral, AppIcon::calculator);
    // The same text is given to screen readers, as the accessible name set in finish holds the
    // title without the amounts.
    _example->setAccessibleDescription(setup::exampleTotalText(settings));
    // Buttons are matched to the current edit once more; an edit in progress isn't ended by a
    // refresh.
    refreshEditState();
}

}  // namespace pos
