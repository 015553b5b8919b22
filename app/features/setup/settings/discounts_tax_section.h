/*
 * Declares the body of a settings section whose widgets are built in two steps: the constructor
 * makes the discount half and finish() the tax half. Until finish() has run, the tax controls are
 * null pointers, so code that reaches for them should ask isFinished() first. refresh() takes the
 * settings and whether they may be edited, while the actions go the other way, from the controls
 * to the stored settings. The accessors hand out the section's own widgets, and the private
 * members keep drafts and the last shown lists between refreshes.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/tax_component.h"
#include "features/setup/settings/system_settings_card.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace pos {

class ActionChip;
class BadgeRow;
class FlowBox;
class SettingsGroup;
class SyncBanner;
class ElidedLabel;

// The default discount, the saved discounts, the tax mode, price mode and custom tax lines, the receipt and image
// switches, and the example total of a GHS 100.00 sale. A cloud-linked register shows the tax without letting it
// be changed.
class DiscountsTaxSection : public SettingsSectionBody {
    Q_OBJECT
public:
    // The discounts; the tax half follows in finish().
    explicit DiscountsTaxSection(SystemSettingsCard& card);
    void refresh(const SystemSettings& settings, bool editing) override;
    void finish() override;
    // Reads the example banner alone as the sign that the tax half exists. finish() therefore has
    // to set that pointer, and best as its last widget, or the section counts as finished while
    // other tax pointers are still null.
    bool isFinished() const override { return _example != nullptr; }

    // --- Actions (each reports in the card's banner) ------------------------------------------------------------
    void saveDiscountTax(std::optional<bool> showTaxOnReceipts = std::nullopt,
                         std::optional<TaxMode> taxMode = std::nullopt,
                         std::optional<TaxPriceMode> taxPriceMode = std::nullopt);
    void applyGhanaTaxProfile();
    void addTaxComponent();
    void editTaxComponent(const TaxComponent& line);
    void cancelTaxComponentEdit(bool clearError = true);
    void removeTaxComponent(const TaxComponent& line);
    void addDiscountRule();
    void removeDiscountRule(const std::string& id);
    void toggleDiscountRule(const std::string& id, bool active);

    // --- Controls ------------------------------------------------------------------------------------------------
    BadgeRow* discountBadges() const { return _discountBadges; }
    // Null until finish() has run, as are the other tax accessors below.
    BadgeRow* taxBadges() const { return _taxBadges; }
    QLineEdit* discountField() const { return _discount; }
    QPushButton* saveDiscountButton() const { return _saveDiscount; }
    SettingsGroup* savedDiscountsGroup() const { return _savedGroup; }
    // Returns a list by value: changing the vector leaves the section as it was, but the pointers
    // in it lead to the live chips.
    std::vector<ActionChip*> discountChips() const;
    QLineEdit* discountNameField() const { return _discountName; }
    QComboBox* discountTypeBox() const { return _discountType; }
    QLineEdit* discountValueField() const { return _discountValue; }
    QPushButton* addDiscountButton() const { return _addDiscount; }
    SyncBanner* cloudBanner() const { return _cloudBanner; }
    QComboBox* taxModeBox() const { return _taxMode; }
    QComboBox* priceModeBox() const { return _priceMode; }
    QLineEdit* taxField() const { return _tax; }
    QPushButton* ghanaButton() const { return _ghana; }
    QPushButton* showTaxChip() const { return _showTax; }
    QPushButton* showImagesChip() const { return _showImages; }
    SettingsGroup* taxLinesGroup() const { return _linesGroup; }
    SyncBanner* noTaxBanner() const { return _noTax; }
    std::vector<ActionChip*> taxChips() const;
    QLineEdit* taxCodeField() const { return _taxCode; }
    QLineEdit* taxNameField() const { return _taxName; }
    QLineEdit* taxRateField() const { return _taxRate; }
    QPushButton* addTaxButton() const { return _addTax; }
    QPushButton* cancelEditButton() const { return _cancelEdit; }
    SyncBanner* exampleBanner() const { return _example; }
    // Refers to the member itself, so the value seen through it changes with the section's edit
    // state. Copy it to keep an earlier one.
    const std::optional<std::string>& editingTaxCode() const { return _editingCode; }

private:
    bool cloudLinked() const;
    double discountDraftOrZero() const;
    void saveTax(const std::vector<TaxComponent>& lines, TaxMode mode, double rate);
    void refreshEditState();

    // Held by reference, so the card has to outlive the section.
    SystemSettingsCard& _card;
    // The discount widgets have no default value. The constructor has to set each one before
    // anything reads it.
    BadgeRow* _discountBadges;
    QLineEdit* _discount;
    QPushButton* _saveDiscount;
    SettingsGroup* _savedGroup;
    FlowBox* _discountChips;
    QLineEdit* _discountName;
    QComboBox* _discountType;
    QLineEdit* _discountValue;
    QPushButton* _addDiscount;
    // From here down the widgets start as null, which is what lets isFinished() tell the two
    // building steps apart.
    SyncBanner* _cloudBanner = nullptr;
    BadgeRow* _taxBadges = nullptr;
    QComboBox* _taxMode = nullptr;
    QComboBox* _priceMode = nullptr;
    QLineEdit* _tax = nullptr;
    QPushButton* _ghana = nullptr;
    QPushButton* _showTax = nullptr;
    QPushButton* _showImages = nullptr;
    SettingsGroup* _linesGroup = nullptr;
    SyncBanner* _noTax = nullptr;
    ElidedLabel* _linesHeading = nullptr;
    FlowBox* _taxChips = nullptr;
    QLineEdit* _taxCode = nullptr;
    QLineEdit* _taxName = nullptr;
    QLineEdit* _taxRate = nullptr;
    QPushButton* _addTax = nullptr;
    QPushButton* _cancelEdit = nullptr;
    SyncBanner* _example = nullptr;

    DiscountType _draftDiscountType = DiscountType::percentage;
    // Both edit members start empty, so a new section has no tax line under edit.
    std::optional<std::string> _editingCode;
    std::optional<TaxComponent> _editingLine;
    std::vector<DiscountRule> _shownRules;
    std::vector<TaxComponent> _shownLines;
    bool _shownLinesInteractive = false;
};

}  // namespace pos
