#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "core_domain/entities/sale.h"
#include "features/sell/sell_page_layout.h"
#include "features/sell/sell_page_surface.h"
#include "providers/sell_catalogue/catalogue_cache.h"

class QLineEdit;
class QShortcut;
class QSplitter;

namespace pos {

class CustomerQuickSelector;

class BarcodeEntryBar;
class CartPanel;
class CategoryFilterBar;
class DemoPosController;
class OneShotTimer;
class ProductGrid;
class SaleSummaryStrip;
class SellShiftFlows;
class ShiftStatusStrip;

// The cashier's page: the cue strip, the find-item bar, the category filter, the product grid and the basket
// panel, with the cashier's keys. Every decision stays in the controller; the page keeps only the search text,
// the selected category and the search memo, and rebuilds on every change notification.
class SellPage : public QWidget, public SellPageSurface {
    Q_OBJECT
public:
    // `handleBarcode` is the shell's one road of a code into the basket; the controller's sell flow when empty.
    explicit SellPage(DemoPosController& controller, std::function<void(const std::string&)> handleBarcode = {},
                      QWidget* parent = nullptr);
    ~SellPage() override;

    QLineEdit* scanField() const override;
    QWidget* searchField() const override;
    BarcodeEntryBar* findItemBar() const { return _bar; }
    CategoryFilterBar* categoryBar() const { return _categories; }
    // Null until the picker is built, on the turn after the page's first one.
    CustomerQuickSelector* customerSelector() const { return _customer; }
    OneShotTimer& customerTurn() { return *_customerTurn; }
    ProductGrid* productGrid() const { return _grid; }
    // Null until the basket is built, on the turn after the customer picker's.
    CartPanel* cartPanel() const { return _cart; }
    OneShotTimer& basketTurn() { return *_basketTurn; }
    SaleSummaryStrip* summaryStrip() const { return _strip; }
    ShiftStatusStrip* shiftStrip() const { return _shiftStrip; }
    SellShiftFlows& shiftFlows() { return *_shiftFlows; }
    const SellPageLayout& currentLayout() const { return _layout; }
    const std::string& selectedCategory() const { return _selectedCategory; }
    const std::vector<std::string>& categoryKeys() const { return _catalogue->categoryKeys(); }

    // Re-reads everything from the controller (also run on each change notification).
    void rebuild();
    // A catalogue larger than one first page is read beside the page; meanwhile the grid shows that page.
    static constexpr int kFirstPageSize = CatalogueCache::kFirstPageSize;
    bool isCatalogueLoading() const { return _catalogue->isLoading(); }
    // The page's payment paths, as F4 and the basket's cash button run them.
    QCoro::Task<void> completeCashSale();
    // Puts the focus on the scan field unless the cashier is typing a product search.
    void focusScanInput();
    // Shows a refusal in a snack bar; when selling itself is blocked the strip also shows the blocked cue.
    void showPaymentShortcutBlocked(const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyLayout();
    void refreshProducts();
    // The customer picker, on its turn after the page's first one; it starts the basket's turn.
    void buildCustomer();
    // Builds the basket now if its turn has not come yet: a payment key cannot wait for it.
    CartPanel& basket();
    void bindKeys();
    void onCashKey();
    void onMobileMoneyKey();

    DemoPosController& _controller;
    std::function<void(const std::string&)> _handleBarcode;
    std::unique_ptr<CatalogueCache> _catalogue;
    QString _searchText;
    std::string _selectedCategory = kAllCategories;
    std::string _lastFilterKey;
    long long _lastGeneration = -1;
    SellPageLayout _layout;
    // The last alarm the strip cut and a snack bar showed whole.
    QString _alarmShownWhole;

    SaleSummaryStrip* _strip;
    ShiftStatusStrip* _shiftStrip;
    SellShiftFlows* _shiftFlows;
    QWidget* _itemPane;
    BarcodeEntryBar* _bar;
    CategoryFilterBar* _categories;
    QWidget* _filterRow;
    QWidget* _customerSlot;
    CustomerQuickSelector* _customer = nullptr;
    ProductGrid* _grid;
    QWidget* _basketSlot;
    CartPanel* _cart = nullptr;
    OneShotTimer* _customerTurn;
    OneShotTimer* _basketTurn;
    QMetaObject::Connection _changed;
};

}  // namespace pos
