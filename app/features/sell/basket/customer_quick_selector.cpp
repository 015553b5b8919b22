/*
 * Attaches a customer to the sale in progress while the cashier types, and detaches one again. A
 * change of the search text runs refresh(), which re-reads the selection and the matches through
 * the controller and sets up the whole row from them. choose() turns a picked row back into a
 * customer by its index in _shown, so that vector and the combo box must hold the same entries in
 * the same order. No connection to the controller is made here, so a change on its side shows at
 * the next refresh() call.
 */
#include "features/sell/basket/customer_quick_selector.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>

#include "design_system/components/search_input.h"
#include "design_system/foundation/themed_icon.h"
#include "features/customer_editor/customer_editor_dialog.h"
#include "features/sell/sell_text.h"
#include "providers/customers/customer_book.h"
#include "providers/demo_pos_controller.h"
#include "providers/sell/sell_flow.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

CustomerQuickSelector::CustomerQuickSelector(DemoPosController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName("sell-customer-selector");
    setAccessibleName("Customer");
    _search = new SearchInput("Walk-in or search customer", "Customer search", this);
    _search->setMinimumWidth(120);
    _search->installEventFilter(this);

    _matches = new QComboBox(this);
    _matches->setAccessibleName("Pick customer");
    _matches->setPlaceholderText("Pick customer");
    _matches->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _matches->setMinimumContentsLength(8);
    _matches->hide();

    _add = new QToolButton(this);
    _add->setObjectName("sell-customer-add");
    _add->setAccessibleName("Add contact");
    _add->setAutoRaise(true);
    setThemedIcon(_add, AppIcon::personAdd, 18);

    _clear = new QToolButton(this);
    setThemedIcon(_clear, AppIcon::close, 16);
    _clear->setToolTip("Clear selected contact");
    _clear->setAccessibleName("Clear selected contact");
    _clear->setAutoRaise(true);
    _clear->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(_search, 1);
    row->addWidget(_matches);
    row->addWidget(_add);
    row->addWidget(_clear);

    connect(_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    // activated() reports only picks by the user; the refill in refresh() and its reset to row -1
    // can therefore never attach a customer.
    connect(_matches, qOverload<int>(&QComboBox::activated), this, [this](int index) { choose(index); });
    // The task is dropped on purpose: the coroutine keeps running after the click handler returns,
    // for as long as the editor is open.
    connect(_add, &QToolButton::clicked, this, [this] { (void)createCustomer(); });
    connect(_clear, &QToolButton::clicked, this, [this] { _controller.sellFlow().selectCustomer(std::nullopt); });
    refresh();
}

// Measures a throwaway button, which takes its styling from `parent` and is gone again on return.
// With a field 32 high and a button 36 high the answer is 36.
int CustomerQuickSelector::heightBeside(const SearchInput& sameField, QWidget* parent) {
    QToolButton button(parent);
    button.setAutoRaise(true);
    return std::max(sameField.sizeHint().height(), button.sizeHint().height());
}

void CustomerQuickSelector::refresh() {
    if (_controller.isDisposed()) return;
    SellFlow& sell = _controller.sellFlow();
    std::optional<Customer> selected;
    std::vector<Customer> found;
    const std::string query = _search->text().toStdString();
    const bool searching = !_search->text().trimmed().isEmpty();
    // The selection is read before the search, so if only the search throws, the attached contact
    // still shows and just the matches come out empty.
    try {
        selected = sell.selectedCustomer();
        if (searching) found = _controller.customerBook().findCustomers(query);
    } catch (const std::exception&) {
        // A failed read shows the walk-in state; the next refresh reads again.
    }
    const bool pickEnabled = !_controller.isBusy() && !sell.sellActionsBlocked();

    const QString hint =
        selected ? qs("Selected: " + selected->displayLabel()) : QStringLiteral("Walk-in or search customer");
    _search->setPlaceholderText(hint);
    // A narrow basket layout elides the hint; the whole contact stays one hover away and is read out.
    _search->setToolTip(selected ? hint : QString());
    _search->setAccessibleDescription(hint);
    _search->setEnabled(pickEnabled);

    if (found.size() > static_cast<std::size_t>(kShownMatches)) found.resize(kShownMatches);
    // Refilling only on a difference leaves an open list and its highlighted row alone when a
    // refresh brings the same matches.
    if (found != _shown || _matches->isVisible() != searching) {
        const QSignalBlocker quiet(_matches);
        _matches->clear();
        for (const Customer& customer : found) _matches->addItem(qs(customer.displayLabel()));
        // The first entry added to an empty combo box becomes its current one. Going back to -1
        // shows the placeholder, so no contact looks chosen before the user picks.
        _matches->setCurrentIndex(-1);
        _shown = std::move(found);
        fitMatchList();
    }
    _matches->setVisible(searching);
    _matches->setEnabled(pickEnabled);
    _matches->setAccessibleDescription(QString::number(_shown.size()) + " matches");

    // Adding a contact pauses only while the register is busy. Blocked selling disables the search
    // and the matches but not this button, since a contact can be saved without a sale.
    const bool addPaused = _controller.isBusy();
    // _addPaused starts out false, so an idle first refresh would see no change; the empty tooltip
    // is what makes that first pass fill in the texts.
    if (addPaused != _addPaused || _add->toolTip().isEmpty()) {
        _addPaused = addPaused;
        setThemedIcon(_add, addPaused ? AppIcon::lock : AppIcon::personAdd, 18);
        _add->setToolTip(addPaused ? "Add contact paused: Register is busy." : "Add contact");
        _add->setAccessibleDescription(addPaused ? "Add contact paused: Register is busy." : QString());
    }
    _add->setEnabled(!addPaused);

    _clear->setVisible(selected.has_value());
    _clear->setEnabled(!_controller.isBusy());
}

// The list opens as wide as its longest contact, within the window: two contacts that start alike, cut to the
// narrow box's width, looked the same.
void CustomerQuickSelector::fitMatchList() {
    auto* list = qobject_cast<QListView*>(_matches->view());
    if (!list) return;
    // The column's size hint depends on the final font and style, which are settled only once the
    // view is polished.
    list->ensurePolished();
    const int wanted =
        list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() + 2 * list->frameWidth();
    // In a window 1000 wide the room is 968: a list wanting 340 gets 340, one wanting 1200 gets
    // 968. The box's own width is the lower bound of the room, for very narrow windows.
    const int room = std::max(_matches->width(), window()->width() - 32);
    list->setMinimumWidth(std::min(wanted, room));
}

void CustomerQuickSelector::choose(int index) {
    if (index < 0 || index >= static_cast<int>(_shown.size())) return;
    // This must be a copy: clearing the search below runs refresh() at once, which replaces _shown
    // and would leave a reference dangling.
    const Customer customer = _shown[static_cast<std::size_t>(index)];
    // The search empties even when the controller refuses: the refusal shows in the cue strip.
    _search->clear();
    _controller.sellFlow().selectCustomer(customer);
    _search->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> CustomerQuickSelector::createCustomer() {
    // The page may be destroyed while the editor is open. The guard and the controller reference
    // live in the coroutine's frame, so after the wait both can be used without touching `this`;
    // members may be used only once `self` has been checked.
    const QPointer<CustomerQuickSelector> self(this);
    DemoPosController& controller = _controller;
    const std::optional<Customer> saved = co_await CustomerEditorDialog::ask(
        window(), std::nullopt, controller.signIn().isManager(),
        [&controller](const CustomerDraft& draft) { return controller.customerBook().upsertCustomer(draft); });
    if (!self || !saved) co_return;
    // Selling may be blocked meanwhile; the refusal then shows in the cue strip and the contact stays saved.
    controller.sellFlow().selectCustomer(*saved);
    _search->setFocus(Qt::OtherFocusReason);
}

// Down from the search field opens the matches, so the picker needs no mouse.
bool CustomerQuickSelector::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the key from the search field. Without matches to open, Down goes on to
    // the field as usual.
    if (watched == _search && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && _matches->isVisible() && _matches->isEnabled() && _matches->count() > 0) {
            _matches->setFocus(Qt::TabFocusReason);
            _matches->showPopup();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pos
