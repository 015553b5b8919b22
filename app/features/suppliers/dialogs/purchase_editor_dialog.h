#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/entities/purchase.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "providers/suppliers/supplier_inputs.h"

class QAction;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace pos {

class AppendColumnLayout;
class CatalogueCache;
class DemoPosController;
class ElidedLabel;
class ExpandableSection;
class OneShotTimer;
class PurchaseItemModel;

// Drafts a new supplier order or changes one still Draft or Waiting: header, lines and a note. It refuses what it
// can on screen, one message at a time, and closes with the draft (no order id, no version: the page adds them);
// it writes nothing. Escape and Cancel close at once without asking; Ctrl+Enter saves.
class PurchaseEditorDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 860;
    static constexpr int kMaxHeight = 820;
    static constexpr int kWideLineEntryFrom = 700;
    static inline const QString kQuantityError =
        QStringLiteral("Choose a product and enter a quantity from 1 to 999999.");
    static inline const QString kUnitCostError = QStringLiteral("Enter a valid unit cost.");
    static inline const QString kSellingPriceError = QStringLiteral("Enter a valid selling price or leave it blank.");
    static inline const QString kExpiryError = QStringLiteral("Expiry must use YYYY-MM-DD or be blank.");
    static inline const QString kRequiredError = QStringLiteral("Order and supplier are required.");
    static inline const QString kNoLinesError = QStringLiteral("Add at least one item.");
    static inline const QString kTermsError =
        QStringLiteral("Payment terms must be a whole number from 0 to 3650 days, or blank.");
    static inline const QString kInvoiceError =
        QStringLiteral("Supplier invoice number must be at most 80 normal-text characters.");

    PurchaseEditorDialog(QWidget* parent, DemoPosController& controller, std::optional<Purchase> purchase);
    ~PurchaseEditorDialog() override;

    // YYYY-MM-DD naming a real day, ASCII digits only, at UTC midnight; none otherwise.
    static std::optional<DateTime> parsePurchaseDateOnly(const QString& text);

    std::optional<PurchaseSaveRequest> answer() const { return _answer; }
    QString errorText() const { return _error; }
    const std::vector<PurchaseLineInput>& lines() const { return _lines; }
    const DateTime& purchaseDate() const { return _purchaseDate; }
    PurchaseStatus status() const;

    QLineEdit* referenceField() const { return _reference; }
    QLineEdit* supplierField() const { return _supplier; }
    QLineEdit* invoiceField() const { return _invoice; }
    QLineEdit* termsField() const { return _terms; }
    QPushButton* dateButton() const { return _dateButton; }
    QComboBox* statusField() const { return _status; }
    QComboBox* itemField() const { return _item; }
    // True while the catalogue is read beside the screen; its first page is listed meanwhile. The products are
    // read on the first of the later parts' turns, or at once when the list or Add is used before it.
    bool isReadingProducts() const;
    QLineEdit* quantityField() const { return _quantity; }
    QLineEdit* costField() const { return _cost; }
    QLineEdit* sellingPriceField() const { return _sellingPrice; }
    QLineEdit* expiryField() const { return _expiry; }
    QAction* expiryPickAction() const { return _expiryPick; }
    QPushButton* addButton() const { return _add; }
    QWidget* linesHost() const { return _linesHost; }
    ExpandableSection* noteSection() const { return _noteSection; }
    QPlainTextEdit* notesField() const { return _notes; }
    ElidedLabel* errorLabel() const { return _errorLabel; }
    // The later parts of the first screen (the products and the note, then the line tiles a few a turn); tests
    // hold and fire it.
    OneShotTimer& nextPartTimer() const { return *_nextPart; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* saveButton() const { return _save; }

    void addLine();
    void removeLine(std::size_t index);
    void submit();
    QCoro::Task<void> pickOrderDate();
    QCoro::Task<void> pickExpiryDate();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Parts;
    PurchaseEditorDialog(Parts parts, DemoPosController& controller, std::optional<Purchase> purchase,
                         QWidget* parent);
    QWidget* buildLineEntry(QWidget* form);
    void placeLineEntry(bool wide);
    void readProducts();
    void refreshProducts();
    void buildNoteAndError();
    void queueNextPart();
    void buildNextPart();
    void showMoreLineTiles();
    void refreshDateButton();
    void setError(const QString& error);
    void scrollToShow(QWidget* widget);

    DemoPosController& _controller;
    std::unique_ptr<CatalogueCache> _catalogue;
    PurchaseItemModel* _items = nullptr;
    // What the items were last made from: a snapshot changed in place bumps the search's generation.
    const void* _shownSnapshot = nullptr;
    long long _shownGeneration = -1;
    std::optional<Purchase> _purchase;
    DateTime _purchaseDate;
    std::vector<PurchaseLineInput> _lines;
    std::optional<std::string> _selectedProductId;
    std::optional<PurchaseSaveRequest> _answer;
    QString _error;
    int _lineEntryWide = -1;
    bool _productsRead = false;

    QLineEdit* _reference;
    QLineEdit* _supplier;
    QLineEdit* _invoice;
    QLineEdit* _terms;
    QPushButton* _dateButton;
    QComboBox* _status;
    QWidget* _lineEntry = nullptr;
    QGridLayout* _lineGrid = nullptr;
    QWidget* _itemBox = nullptr;
    std::vector<QWidget*> _lineFieldBoxes;
    QComboBox* _item = nullptr;
    ElidedLabel* _itemsReading = nullptr;
    QLineEdit* _quantity = nullptr;
    QLineEdit* _cost = nullptr;
    QLineEdit* _sellingPrice = nullptr;
    QLineEdit* _expiry = nullptr;
    QAction* _expiryPick = nullptr;
    QPushButton* _add = nullptr;
    QWidget* _linesHost;
    AppendColumnLayout* _linesColumn;
    ElidedLabel* _noLines;
    // The tiles built, in line order, from the first; the rest are built on later turns of the event loop.
    std::vector<QWidget*> _tiles;
    QWidget* _body = nullptr;  // its first paint starts the note and the line tiles
    // On a timer, not a zero-delay call: the event loop runs those in the turn that queued them.
    OneShotTimer* _nextPart;
    QVBoxLayout* _formColumn = nullptr;
    ExpandableSection* _noteSection = nullptr;
    QPlainTextEdit* _notes = nullptr;
    ElidedLabel* _errorLabel = nullptr;
    QPushButton* _cancel;
    QPushButton* _save;
};

}  // namespace pos
