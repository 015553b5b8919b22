#include "features/sell/sell_page.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include <QBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include "app/app_config.h"
#include "core_domain/entities/system_settings.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/search_input.h"
#include "design_system/components/snack_bar.h"
#include "features/sell/barcode_entry_bar.h"
#include "features/sell/cart_panel.h"
#include "features/sell/catalogue_loader.h"
#include "features/sell/category_filter_bar.h"
#include "features/sell/customer_quick_selector.h"
#include "features/sell/product_grid.h"
#include "features/sell/sale_summary_strip.h"
#include "features/sell/sell_shift_flows.h"
#include "features/sell/shift_status_strip.h"
#include "features/sell/sell_text.h"
#include "inventory/inventory_service.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/sell/sell_flow.h"

namespace pos {

SellPage::SellPage(DemoPosController& controller, std::function<void(const std::string&)> handleBarcode,
                   QWidget* parent)
    : QWidget(parent), _controller(controller), _handleBarcode(std::move(handleBarcode)) {
    setObjectName("sell-page");
    setAccessibleName("Sell");
    _strip = new SaleSummaryStrip;
    _shiftStrip = new ShiftStatusStrip;
    _strip->setShiftStrip(_shiftStrip);
    _shiftFlows = new SellShiftFlows(controller, this);
    _shiftStrip->onOpenShift = [this] { (void)_shiftFlows->openShift(); };
    _shiftStrip->onCloseShift = [this] { (void)_shiftFlows->closeShift(); };
    _shiftStrip->onCashUpdate = [this] { (void)_shiftFlows->recordCashMovement(); };
    _bar = new BarcodeEntryBar;
    _categories = new CategoryFilterBar;
    _customer = new CustomerQuickSelector(controller);
    _grid = new ProductGrid(qs(controller.config().resolvedDataDirectory()));
    _cart = new CartPanel(controller, [this] { focusScanInput(); });

    _itemPane = new QWidget;
    auto* items = new QVBoxLayout(_itemPane);
    items->setContentsMargins(12, 10, 12, 10);
    items->setSpacing(8);
    items->addWidget(_bar);
    _filterRow = new QWidget;
    auto* filters = new QBoxLayout(QBoxLayout::LeftToRight, _filterRow);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->addWidget(_categories, 7);
    filters->addWidget(_customer, 5);
    items->addWidget(_filterRow);
    items->addWidget(_grid, 1);

    auto* left = new QWidget;
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    leftColumn->addWidget(_strip);
    leftColumn->addWidget(_itemPane, 1);
    auto* main = new QBoxLayout(QBoxLayout::LeftToRight, this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(left, 1);
    main->addWidget(_cart);

    const QPointer<SellPage> self(this);
    _bar->onScan = [this](const QString& code) {
        if (_handleBarcode) _handleBarcode(code.toStdString());
        else _controller.sellFlow().handleBarcode(code.toStdString());
    };
    _bar->onSearchChanged = [this](const QString& text) {
        if (text == _searchText) return;
        _searchText = text;
        refreshProducts();
    };
    _bar->onSearchCleared = [this] {
        _bar->searchInput()->clear();
        _searchText.clear();
        refreshProducts();
    };
    _categories->onSelected = [this](const std::string& key) {
        _selectedCategory = key;
        refreshProducts();
    };
    _grid->onAdd = [this](const Product& product) { _controller.sellFlow().addToCart(product); };
    _grid->onCategorySelected = [this](const std::string& id) {
        _selectedCategory = id;
        refreshProducts();
    };
    _changed = connect(&controller, &DemoPosController::changed, this, [this] { rebuild(); });
    bindKeys();
    rebuild();
}

SellPage::~SellPage() {
    disconnect(_changed);
    _loader.reset();
}

QLineEdit* SellPage::scanField() const { return _bar->scanInput()->lineEdit(); }
QWidget* SellPage::searchField() const { return _bar->searchInput(); }

void SellPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

void SellPage::applyLayout() {
    const int header = _strip->sizeHint().height();
    const auto next = SellPageLayout::forSize(width(), height(), header);
    _layout = next;
    auto* main = static_cast<QBoxLayout*>(layout());
    auto* filters = static_cast<QBoxLayout*>(_filterRow->layout());
    if (next.stacked) {
        main->setDirection(QBoxLayout::TopToBottom);
        filters->setDirection(QBoxLayout::TopToBottom);
        _cart->setMinimumWidth(0);
        _cart->setMaximumWidth(QWIDGETSIZE_MAX);
        _cart->setFixedHeight(next.basketHeight);
    } else {
        main->setDirection(QBoxLayout::LeftToRight);
        // A narrow item pane puts the customer picker under the category chips rather than clip them.
        constexpr int kFilterRowWidth = 760;
        filters->setDirection(width() - next.basketWidth < kFilterRowWidth ? QBoxLayout::TopToBottom
                                                                           : QBoxLayout::LeftToRight);
        _cart->setMinimumHeight(0);
        _cart->setMaximumHeight(QWIDGETSIZE_MAX);
        _cart->setFixedWidth(next.basketWidth);
    }
    _bar->setCompact(next.compactItems);
    _itemPane->layout()->setSpacing(next.compactItems ? 4 : 8);
}

void SellPage::refreshProducts() {
    if (_controller.isDisposed() || !_controller.context().repository) return;
    auto& repository = *_controller.context().repository;
    SqliteLocalStore& store = *_controller.context().store;
    const StoreChangeStamp stamp = changeStampOf(store);
    // While a load runs, its result is checked against the store when it arrives.
    if (_catalogueStamp != stamp && !_loader) {
        InventoryService inventory(repository);
        const auto scope = inventory.scope();
        // Taken before the read, so a write during it is read again next time rather than missed.
        const auto mark = store.catalogueWrites().mark();
        bool changed = false;
        if (!patchCatalogue(stamp, scope)) {
            // The first page tells a small catalogue, read here at once, from a large one, read beside the page.
            ProductPage first = store.getProductPage(scope, std::nullopt, kFirstPageSize);
            if (first.next) {
                startCatalogueLoad(stamp, mark, scope, std::move(first.products));
            } else {
                changed = _search.setProducts(std::move(first.products));
            }
        }
        if (!_loader) {
            _catalogueStamp = stamp;
            _catalogueMark = mark;
            _catalogueScope = scope;
        }
        _labels.clear();
        for (const auto& category : repository.listCategories(scope.storeId, scope.tenantId))
            _labels[category.id] = category.name;
        if (changed || _categoryKeys.empty()) collectCategoryKeys();
    }
    const auto& labels = _labels;
    const bool known = std::find(_categoryKeys.begin(), _categoryKeys.end(), _selectedCategory) != _categoryKeys.end();

    std::string effective = _selectedCategory;
    if (!known) {
        effective = kAllCategories;
        // The category is gone: all products show at once, and the choice itself resets after this frame.
        QTimer::singleShot(0, this, [this] {
            if (!std::count(_categoryKeys.begin(), _categoryKeys.end(), _selectedCategory)) _selectedCategory = kAllCategories;
        });
    }
    _categories->setCategories(_categoryKeys, labels, effective);

    // Until a large catalogue is read the grid shows its first page; a search or a category waits for the rest.
    std::vector<int> firstPositions;
    if (_firstPage && trimmedLower(_searchText.toStdString()).empty() && effective == kAllCategories) {
        firstPositions.resize(_firstPage->size());
        std::iota(firstPositions.begin(), firstPositions.end(), 0);
    }
    const auto& visible = _firstPage ? firstPositions : _search.visible(_searchText.toStdString(), effective);
    SellFlow& sell = _controller.sellFlow();
    const bool busy = _controller.isBusy() || sell.isPaymentEntryOpen();
    const auto blocked = sell.sellActionBlockedReason();
    ProductGridInputs inputs;
    inputs.labels = labels;
    inputs.disabled = busy;
    inputs.expiryWarningDays = _controller.backOffice().expiryWarningDays();
    if (effective != kAllCategories) inputs.selectedCategoryLabel = _categories->labelFor(effective);
    inputs.blockedReason = qs(blocked.value_or(""));
    inputs.now = _controller.context().clock.now().toLocal();
    const std::string filterKey = trimmedLower(_searchText.toStdString()) + "|" + effective;
    const bool newFilter = filterKey != _lastFilterKey;
    _lastFilterKey = filterKey;
    const bool sameResult = !_firstPage && _search.generation() == _lastGeneration && !newFilter;
    _lastGeneration = _firstPage ? -1 : _search.generation();
    _grid->setLoading(_firstPage != nullptr);
    if (sameResult) _grid->setInputs(std::move(inputs));
    else _grid->setContent(_firstPage ? _firstPage : _search.snapshot(), visible, std::move(inputs), newFilter);
    _bar->setResultCount(_firstPage ? std::nullopt : std::optional<int>(int(visible.size())));
}

void SellPage::collectCategoryKeys() {
    // Hashed first: a shop has few categories and many products, and a hash probe costs less than the ordered
    // set's string comparisons.
    std::unordered_set<std::string_view> seen{kAllCategories};
    for (const auto& product : _firstPage ? *_firstPage : *_search.snapshot()) seen.insert(product.categoryId);
    _categoryKeys.assign(seen.begin(), seen.end());
    std::sort(_categoryKeys.begin(), _categoryKeys.end());  // plain code-unit order, "All" among the rest
}

void SellPage::startCatalogueLoad(const StoreChangeStamp& stamp, const CatalogueWriteLog::Mark& mark,
                                  const ScopeFilter& scope, std::vector<Product> firstPage) {
    // A later reload keeps showing the products it has until the new read arrives.
    if (!_catalogueStamp) _firstPage = std::make_shared<const std::vector<Product>>(std::move(firstPage));
    const long long load = ++_loads;
    _loader = std::make_unique<CatalogueLoader>(
        _controller.context().store->databasePath(), scope, this,
        [this, load, stamp, mark, scope](std::optional<ProductSearch> loaded) {
            if (load != _loads || _controller.isDisposed()) return;
            _loader.reset();
            if (loaded) {
                _search = std::move(*loaded);
            } else {
                _search.setProducts(_controller.context().repository->listProducts(scope));
            }
            _lastGeneration = -1;
            _firstPage.reset();
            _catalogueStamp = stamp;
            _catalogueMark = mark;
            _catalogueScope = scope;
            collectCategoryKeys();
            // Writes made while it was read show now, through the write log.
            refreshProducts();
        });
}

// After this till's own writes (a sale's stock, an edit) only the products it wrote are read again, found by the
// store's write log; a write by another connection, a log that no longer reaches back, a changed scope or a
// product that would move in the list reads the whole catalogue instead.
bool SellPage::patchCatalogue(const StoreChangeStamp& stamp, const ScopeFilter& scope) {
    if (!_catalogueStamp || !_catalogueMark || stamp.dataVersion != _catalogueStamp->dataVersion) return false;
    if (_catalogueScope != scope) return false;
    const auto written = _controller.context().store->catalogueWrites().since(*_catalogueMark);
    if (!written) return false;
    std::vector<Product> fresh;
    fresh.reserve(written->size());
    for (const std::string& id : *written) {
        auto product = _controller.context().repository->getProductById(id, scope);
        if (!product) return false;
        fresh.push_back(std::move(*product));
    }
    return _search.patchProducts(fresh);
}

void SellPage::rebuild() {
    if (_controller.isDisposed()) return;
    SellFlow& sell = _controller.sellFlow();
    _bar->setScannerEnabled(!_controller.isBusy() && !sell.isPaymentEntryOpen() && !sell.sellActionsBlocked());
    refreshProducts();
    _strip->setCue(sell.sellFlowCue());
    _shiftStrip->setState(ShiftStripState::of(_controller));
    _customer->refresh();
    _cart->rebuild();
}

void SellPage::focusScanInput() {
    if (!isVisible() || searchField()->hasFocus()) return;
    scanField()->setFocus(Qt::OtherFocusReason);
}

void SellPage::showPaymentShortcutBlocked(const QString& message) {
    if (!isVisible()) return;
    SnackBar::clearAll(this);
    SnackBar::show(this, message.trimmed());
    SellFlow& sell = _controller.sellFlow();
    if (sell.sellActionsBlocked() && sell.publishSellActionBlockedCue()) _controller.context().notify();
}

QCoro::Task<void> SellPage::completeCashSale() { return _cart->completeCashSale(); }

void SellPage::bindKeys() {
    auto bind = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    bind(QKeySequence(Qt::Key_F2), [this] {
        _bar->scanInput()->clear();
        scanField()->setFocus(Qt::ShortcutFocusReason);
    });
    bind(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { _bar->searchInput()->setFocus(Qt::ShortcutFocusReason); });
    bind(QKeySequence(Qt::Key_F4), [this] { onCashKey(); });
    bind(QKeySequence(Qt::Key_F5), [this] { onMobileMoneyKey(); });
    bind(QKeySequence(Qt::Key_F8), [this] {
        if (_controller.isBusy() || _controller.sellFlow().isPaymentEntryOpen()) return;
        if (!_controller.salesLedger().latestSale()) return;
        const QPointer<SellPage> self(this);
        _cart->openLastReceipt().then([self] {
            if (self) self->focusScanInput();
        });
    });
    bind(QKeySequence(Qt::Key_Escape), [this] {
        if (!_searchText.isEmpty()) _bar->onSearchCleared();
        scanField()->setFocus(Qt::ShortcutFocusReason);
    });
}

namespace {

// Why a payment key cannot act now: the blocked reason, else the basket or busy state.
QString paymentMessage(DemoPosController& controller) {
    SellFlow& sell = controller.sellFlow();
    if (const auto blocked = sell.sellActionBlockedReason()) return qs(*blocked);
    if (sell.cart().isEmpty()) return "Add an item before taking payment.";
    if (controller.isBusy() || sell.isPaymentEntryOpen())
        return "Payment is paused while the register finishes the current step.";
    return "Payment is not ready.";
}

bool canTakePayment(DemoPosController& controller) {
    SellFlow& sell = controller.sellFlow();
    return !controller.isBusy() && !sell.isPaymentEntryOpen() && !sell.cart().isEmpty() && !sell.sellActionsBlocked();
}

}  // namespace

void SellPage::onCashKey() {
    const bool cash = _controller.backOffice().systemSettings().isPaymentMethodEnabled(PaymentMethod::cash);
    if (cash && canTakePayment(_controller)) {
        (void)_cart->completeCashSale();
        return;
    }
    QString message = cash ? paymentMessage(_controller) : QString("Cash is disabled in System Settings.");
    if (message.trimmed().isEmpty()) message = paymentMessage(_controller);
    showPaymentShortcutBlocked(message);
}

void SellPage::onMobileMoneyKey() {
    const bool momo = _controller.backOffice().systemSettings().isPaymentMethodEnabled(PaymentMethod::mobileMoney);
    if (momo && canTakePayment(_controller)) {
        (void)_cart->completeReferenceSale(PaymentMethod::mobileMoney);
        return;
    }
    QString message = momo ? paymentMessage(_controller) : QString("Mobile money is disabled in System Settings.");
    if (message.trimmed().isEmpty()) message = paymentMessage(_controller);
    showPaymentShortcutBlocked(message);
}

}  // namespace pos
