#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/category.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/unit_type.h"
#include "design_system/components/app_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace pos {

class AppConfirmationDialog;
class AppSwitchTile;
class ElidedLabel;
class FieldErrorLine;
class FieldPair;
class SurfaceBox;

// What the product editor hands back; the stock page passes it to the product save.
struct ProductEditorDraft {
    std::string sku;
    std::string name;
    std::string categoryId;
    double unitPrice = 0;
    std::int64_t openingStock = 0;
    std::optional<std::string> barcode;
    std::optional<std::string> imageUrl;
    double costPrice = 0;
    std::int64_t reorderLevel = 0;
    std::optional<DateTime> expiryDate;
    bool isAvailable = true;
    ProductUnitType unitType = ProductUnitType::unit;
    std::string unitTypeName;
    bool isFavorite = false;
    std::optional<std::string> posColor;
    bool isStockTracked = true;
};

// Adds an item or edits one: the form is checked on save and handed back as a draft; nothing is written here.
// Enter saves and Escape cancels wherever the focus is; a changed draft is only thrown away after asking.
class ProductEditorDialog : public AppDialog {
    Q_OBJECT
public:
    // dataFolder holds the photo store; a stored photo is previewed only when it lies inside it.
    ProductEditorDialog(QWidget* parent, bool canUpdateStock, std::vector<Category> categories,
                        std::optional<Product> product, std::vector<UnitType> unitTypes, QString dataFolder = {});

    std::optional<ProductEditorDraft> answer() const { return _answer; }
    QLineEdit* field(const QString& key) const;
    QComboBox* categoryChoice() const { return _category; }
    QComboBox* unitChoice() const { return _unit; }
    AppSwitchTile* stockTrackedPanel() const { return _tracked; }
    AppSwitchTile* favoritePanel() const { return _favorite; }
    AppSwitchTile* availabilityPanel() const { return _available; }
    QPushButton* colorChip(const QString& color) const;
    QPushButton* saveButton() const { return _save; }
    QPushButton* cancelButton() const { return _cancel; }
    // The field errors in the order the checks found them.
    QStringList summaryLines() const;
    QString errorText(const QString& key) const;
    QLabel* stockHint() const { return _stockHint; }
    QLabel* photoPreview() const { return _thumbnail; }
    QWidget* emptyCategoryNote() const { return _emptyCategory; }
    // Whether the first pair (SKU and name) stands side by side.
    bool isFirstPairSideBySide() const;
    AppConfirmationDialog* discardQuestion() const;

    // Checks a file the operator picked and takes it, or shows the photo store's refusal under the field.
    QCoro::Task<void> takePickedImage(QString path);
    void save();
    void requestCancel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* textField(const QString& key, const QString& label, const QString& text);
    QWidget* labelled(const QString& label, QWidget* control, const QString& line, const QString& errorKey = {},
                      int errorLines = 1);
    QWidget* pair(QWidget* first, QWidget* second);
    void fillUnitChoice();
    void chooseUnit(int index);
    void pickImage();
    void pickExpiryDate();
    void setErrors(std::vector<std::pair<QString, QString>> errors);
    void clearError(const QString& key);
    void refresh();
    QString draftFingerprint() const;

    bool _canUpdateStock;
    bool _editing;
    std::vector<Category> _categories;
    std::vector<UnitType> _unitTypes;
    bool _isAvailable = true;
    bool _isFavorite = false;
    bool _isStockTracked = true;
    ProductUnitType _unitType = ProductUnitType::unit;
    QString _unitTypeName;
    QString _dataFolder;
    // The photo picked and checked in this dialog; it is read for a preview as picked.
    QString _pickedImage;
    QString _baseline;
    std::vector<std::pair<QString, QString>> _errors;
    std::optional<ProductEditorDraft> _answer;

    std::map<QString, QLineEdit*> _fields;
    std::map<QString, FieldErrorLine*> _errorLabels;
    std::vector<FieldPair*> _pairs;
    QComboBox* _category = nullptr;
    QWidget* _emptyCategory = nullptr;
    ElidedLabel* _emptyCategoryText = nullptr;
    QComboBox* _unit;
    QLabel* _stockHint = nullptr;
    QLabel* _photoState;
    QLabel* _thumbnail;
    QPushButton* _clearImage;
    std::map<QString, QPushButton*> _chips;
    AppSwitchTile* _favorite;
    AppSwitchTile* _available;
    AppSwitchTile* _tracked;
    SurfaceBox* _summary;
    ElidedLabel* _summaryText;
    QScrollArea* _scroll;
    QPushButton* _cancel;
    QPushButton* _save;
    QPointer<AppConfirmationDialog> _discardQuestion;
    bool _filling = false;
};

// Opens the editor without blocking; the draft, or none when it was closed without saving.
QCoro::Task<std::optional<ProductEditorDraft>> showProductEditorDialog(QWidget* parent, bool canUpdateStock,
                                                                       std::vector<Category> categories,
                                                                       std::optional<Product> product,
                                                                       std::vector<UnitType> unitTypes,
                                                                       QString dataFolder = {});

}  // namespace pos
