#include "features/sell/sell_page.h"

#include <algorithm>
#include <numeric>

#include <QBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include "core_domain/entities/system_settings.h"
#include "design_system/components/search_input.h"
#include "design_system/components/snack_bar.h"
#include "design_system/foundation/one_shot_timer.h"
#include "features/sell/basket/cart_panel.h"
#include "features/sell/basket/customer_quick_selector.h"
#include "features/sell/catalogue/barcode_entry_bar.h"
#include "features/sell/catalogue/category_filter_bar.h"
#include "features/sell/catalogue/product_grid.h"
#include "features/sell/sale_summary_strip.h"
#include "features/sell/sell_text.h"
#include "features/sell/shift/sell_shift_flows.h"
#include "features/sell/shift/shift_status_strip.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/sell/sell_flow.h"
#include "providers/sell_catalogue/sell_catalogue.h"

namespace pos {

namespace {

// A part made after the rest of the page comes last on Tab; its fields go where its slot is instead.
void placeInFocusChain(QWidget& part, QWidget& slot) {
    QWidget* previous = slot.previousInFocusChain();
    while (previous->focusPolicy() == Qt::NoFocus) previous = previous->previousInFocusChain();
    std::vector<QWidget*> fields;
    for (QWidget* w = part.nextInFocusChain(); part.isAncestorOf(w); w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus) fields.push_back(w);
    for (QWidget* field : fields) {
        QWidget::setTabOrder(previous, field);
        previous = field;
    }
}

}  // namespace

SellPage::SellPage(DemoPosController& controller, std::function<void(const std::string&)> handleBarcode,
                   QWidget* parent)
    : QWidget(parent),
      _controller(controller),
      _handleBarcode(std::move(handleBarcode)),
      _catalogue(controller.sellCatalogue().openCache()),
      _customerTurn(new OneShotTimer(this)),
      _basketTurn(new OneShotTimer(this)) {
    setObjectName("sell-page");
    // Made in its place, the page is laid out at that place's size from the start: laid out at a stand-in size
    // first, every part would be laid out (and the basket built) twice.
    if (parent) resize(parent->contentsRect().size());
    setAccessibleName("Sell");
    // Each part is made in its place: one made apart and placed after would be styled twice, once alone and
    // again within the page.
    auto* left = new QWidget(this);
    _strip = new SaleSummaryStrip(left);
    _shiftStrip = new ShiftStatusStrip(_strip->shiftHost());
    _strip->setShiftStrip(_shiftStrip);
    _shiftFlows = new SellShiftFlows(controller, this);
    _shiftStrip->onOpenShift = [this] { (void)_shiftFlows->openShift(); };
    _shiftStrip->onCloseShift = [this] { (void)_shiftFlows->closeShift(); };
    _shiftStrip->onCashUpdate = [this] { (void)_shiftFlows->recordCashMovement(); };
    _itemPane = new QWidget(left);
    _bar = new BarcodeEntryBar(_itemPane);
    _filterRow = new QWidget(_itemPane);
    _categories = new CategoryFilterBar(_filterRow);
    // The customer picker keeps its room from the start and is built on the next turn, the basket on the one after.
    _customerSlot = new QWidget(_filterRow);
    _customerSlot->setObjectName("sell-customer-slot");
    (new QVBoxLayout(_customerSlot))->setContentsMargins(0, 0, 0, 0);
    _customerSlot->setMinimumHeight(CustomerQuickSelector::heightBeside(*_bar->searchInput(), _customerSlot));
    _grid = new ProductGrid(qs(controller.dataDirectory()), _itemPane);
    // The basket keeps its room from the start and is built on the next turn, so the first step shows the items.
    _basketSlot = new QWidget(this);
    _basketSlot->setObjectName("sell-basket-slot");
    (new QVBoxLayout(_basketSlot))->setContentsMargins(0, 0, 0, 0);

    auto* items = new QVBoxLayout(_itemPane);
    items->setContentsMargins(12, 10, 12, 10);
    items->setSpacing(8);
    items->addWidget(_bar);
    auto* filters = new QBoxLayout(QBoxLayout::LeftToRight, _filterRow);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->addWidget(_categories, 7);
    filters->addWidget(_customerSlot, 5);
    items->addWidget(_filterRow);
    items->addWidget(_grid, 1);

    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    leftColumn->addWidget(_strip);
    leftColumn->addWidget(_itemPane, 1);
    auto* main = new QBoxLayout(QBoxLayout::LeftToRight, this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(left, 1);
    main->addWidget(_basketSlot);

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
    // The grid holds catalogue entries; the basket takes the product as the store has it.
    _grid->onAdd = [this](const Product& product) {
        const std::optional<Product> stored = _catalogue->storedProduct(product.id);
        _controller.sellFlow().addToCart(stored ? *stored : product);
    };
    _grid->onCategorySelected = [this](const std::string& id) {
        _selectedCategory = id;
        refreshProducts();
    };
    // A catalogue read beside the page has arrived: shown at once, with the writes made while it was read.
    connect(_catalogue.get(), &CatalogueCache::loaded, this, [this] {
        _lastGeneration = -1;
        refreshProducts();
    });
    _changed = connect(&controller, &DemoPosController::changed, this, [this] { rebuild(); });
    bindKeys();
    rebuild();
    // On a timer, not a queued call: the event loop runs queued calls before its due timers, in the step that
    // queued them. The basket's turn is started by this one: two timers due together would run in one step.
    _customerTurn->start(0, [this] { buildCustomer(); });
}

void SellPage::buildCustomer() {
    if (!_cart) _basketTurn->start(0, [this] { (void)basket(); });
    _customer = new CustomerQuickSelector(_controller, _customerSlot);
    _customerSlot->layout()->addWidget(_customer);
    // From here the picker sets its own height, through a theme change too.
    _customerSlot->setMinimumHeight(0);
    placeInFocusChain(*_customer, *_customerSlot);
    _customer->show();
}

CartPanel& SellPage::basket() {
    if (_cart) return *_cart;
    _basketTurn->cancel();
    // The basket reads the controller as it is now: what was scanned meanwhile is in it.
    _cart = new CartPanel(
        _controller, [this] { focusScanInput(); }, _basketSlot);
    _basketSlot->layout()->addWidget(_cart);
    _cart->show();
    return *_cart;
}

SellPage::~SellPage() {
    disconnect(_changed);
    _catalogue.reset();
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
        _basketSlot->setMinimumWidth(0);
        _basketSlot->setMaximumWidth(QWIDGETSIZE_MAX);
        _basketSlot->setFixedHeight(next.basketHeight);
    } else {
        main->setDirection(QBoxLayout::LeftToRight);
        // A narrow item pane puts the customer picker under the category chips rather than clip them.
        constexpr int kFilterRowWidth = 760;
        filters->setDirection(width() - next.basketWidth < kFilterRowWidth ? QBoxLayout::TopToBottom
                                                                           : QBoxLayout::LeftToRight);
        _basketSlot->setMinimumHeight(0);
        _basketSlot->setMaximumHeight(QWIDGETSIZE_MAX);
        _basketSlot->setFixedWidth(next.basketWidth);
    }
    _bar->setCompact(next.compactItems);
    _itemPane->layout()->setSpacing(next.compactItems ? 4 : 8);
}

void SellPage::refreshProducts() {
    if (_controller.isDisposed()) return;
    _catalogue->refresh();
    const auto& labels = _catalogue->categoryLabels();
    const auto& categoryKeys = _catalogue->categoryKeys();
    const bool known = std::find(categoryKeys.begin(), categoryKeys.end(), _selectedCategory) != categoryKeys.end();

    std::string effective = _selectedCategory;
    if (!known) {
        effective = kAllCategories;
        // The category is gone: all products show at once, and the choice itself resets after this frame.
        QTimer::singleShot(0, this, [this] {
            const auto& keys = _catalogue->categoryKeys();
            if (!std::count(keys.begin(), keys.end(), _selectedCategory)) _selectedCategory = kAllCategories;
        });
    }
    _categories->setCategories(categoryKeys, labels, effective);

    // Until a large catalogue is read the grid shows its first page; a search or a category waits for the rest.
    const CatalogueCache::Page& firstPage = _catalogue->firstPage();
    ProductSearch& search = _catalogue->search();
    std::vector<int> firstPositions;
    if (firstPage && trimmedLower(_searchText.toStdString()).empty() && effective == kAllCategories) {
        firstPositions.resize(firstPage->size());
        std::iota(firstPositions.begin(), firstPositions.end(), 0);
    }
    const auto& visible = firstPage ? firstPositions : search.visible(_searchText.toStdString(), effective);
    SellFlow& sell = _controller.sellFlow();
    const bool busy = _controller.isBusy() || sell.isPaymentEntryOpen();
    const auto blocked = sell.sellActionBlockedReason();
    ProductGridInputs inputs;
    inputs.labels = labels;
    inputs.disabled = busy;
    inputs.expiryWarningDays = _controller.backOffice().expiryWarningDays();
    if (effective != kAllCategories) inputs.selectedCategoryLabel = _categories->labelFor(effective);
    inputs.blockedReason = qs(blocked.value_or(""));
    inputs.now = _controller.clock().now().toLocal();
    const std::string filterKey = trimmedLower(_searchText.toStdString()) + "|" + effective;
    const bool newFilter = filterKey != _lastFilterKey;
    _lastFilterKey = filterKey;
    const bool sameResult = !firstPage && search.generation() == _lastGeneration && !newFilter;
    // After a sale only the sold products changed, in their places: their cards follow, the rest stay as laid out,
    // and a new query counts the products it shows from flags kept up to date with those changes.
    const bool sameSnapshot = !firstPage && _grid->model()->snapshot() == search.snapshot();
    const auto changedInPlace = !sameSnapshot || sameResult ? std::nullopt : search.patchedSince(_lastGeneration);
    _lastGeneration = firstPage ? -1 : search.generation();
    _grid->setLoading(firstPage != nullptr);
    if (sameResult) {
        _grid->setInputs(std::move(inputs));
    } else if (changedInPlace && !newFilter) {
        _grid->updateProducts(*changedInPlace, std::move(inputs));
    } else {
        _grid->setContent(firstPage ? firstPage : search.snapshot(), visible, std::move(inputs), newFilter,
                          changedInPlace);
    }
    _bar->setResultCount(firstPage ? std::nullopt : std::optional<int>(int(visible.size())));
}

void SellPage::rebuild() {
    if (_controller.isDisposed()) return;
    SellFlow& sell = _controller.sellFlow();
    _bar->setScannerEnabled(!_controller.isBusy() && !sell.isPaymentEntryOpen() && !sell.sellActionsBlocked());
    refreshProducts();
    const CashierSellFlowCue& cue = sell.sellFlowCue();
    _strip->setCue(cue);
    // The strip keeps to one line; an alarm it cuts (a refusal with its reason) also shows whole in a snack bar.
    const QString alarm = cue.needsOperatorAttention() && _strip->isMessageCut() ? qs(cue.message) : QString();
    if (!alarm.isEmpty() && alarm != _alarmShownWhole && isVisible()) {
        SnackBar::clearAll(this);
        SnackBar::show(this, alarm);
    }
    _alarmShownWhole = alarm;
    _shiftStrip->setState(ShiftStripState::of(_controller));
    if (_customer) _customer->refresh();
    if (_cart) _cart->rebuild();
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
    if (sell.sellActionsBlocked() && sell.publishSellActionBlockedCue()) _controller.notifyChanged();
}

QCoro::Task<void> SellPage::completeCashSale() { return basket().completeCashSale(); }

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
        basket().openLastReceipt().then([self] {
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
        (void)basket().completeCashSale();
        return;
    }
    QString message = cash ? paymentMessage(_controller) : QString("Cash is disabled in System Settings.");
    if (message.trimmed().isEmpty()) message = paymentMessage(_controller);
    showPaymentShortcutBlocked(message);
}

void SellPage::onMobileMoneyKey() {
    const bool momo = _controller.backOffice().systemSettings().isPaymentMethodEnabled(PaymentMethod::mobileMoney);
    if (momo && canTakePayment(_controller)) {
        (void)basket().completeReferenceSale(PaymentMethod::mobileMoney);
        return;
    }
    QString message = momo ? paymentMessage(_controller) : QString("Mobile money is disabled in System Settings.");
    if (message.trimmed().isEmpty()) message = paymentMessage(_controller);
    showPaymentShortcutBlocked(message);
}

}  // namespace pos
