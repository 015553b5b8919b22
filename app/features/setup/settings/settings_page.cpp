/*
 * Shows the settings as tabs whose contents are built only when needed, one part per timer turn,
 * so that opening the page or a tab stays quick. A tab's body is created on first showing, and a
 * counter per tab records how many parts exist; accessors that need a widget at once finish the
 * remaining parts directly. Controller changes lead to refresh, which updates only parts already
 * built and is put off while the page is hidden. Actions that wait for a dialog or a back office
 * call are coroutines that check whether the page still exists before touching it.
 */
#include "features/setup/settings/settings_page.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <algorithm>
#include <utility>

#include "config/app_config.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/batched_tab_bar.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/one_shot_timer.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/receipt_preview/sale_receipt_preview.h"
#include "features/setup/compact_panels.h"
#include "features/setup/settings/business_profile_dialog.h"
#include "features/setup/settings/link_register_panel.h"
#include "features/setup/settings/setup_rules.h"
#include "features/setup/settings/store_preferences_panel.h"
#include "features/setup/settings/updates_panel.h"
#include "features/setup/settings_widgets.h"
#include "hardware/receipt_print_dialog.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/demo_pos_controller.h"
#include "providers/hotel/hotel_workspace.h"
#include "providers/onboarding/online_setup_status.h"
#include "providers/receipts/receipt_printing.h"
#include "providers/sign_in/sign_in.h"
#include "providers/updater/app_updater_service.h"

namespace pos {

namespace {


// In days. The menu entries are created in this order, and refreshGeneral pairs entry i with
// choice i to set the check marks.
constexpr int kExpiryChoices[] = {7, 14, 30, 45, 60, 90};

// Indexed by SettingsPage::Tab, both for the bar and for the accessible name of each body, so the
// order must follow that enum.
const char* const kTabTitles[] = {"General", "Payment methods", "Discounts & tax", "Devices & printers",
                                  "Display",  "Network",         "Setup files",     "Updates"};

// The tab each section's card is shown on.
constexpr std::pair<SystemSettingsSection, SettingsPage::Tab> kCardTabs[] = {
    {SystemSettingsSection::payments, SettingsPage::payments},
    {SystemSettingsSection::discountsTax, SettingsPage::discountsTax},
    {SystemSettingsSection::devicesPrinters, SettingsPage::devicesPrinters},
    {SystemSettingsSection::languageTheme, SettingsPage::display},
    {SystemSettingsSection::lan, SettingsPage::network},
    {SystemSettingsSection::importExport, SettingsPage::setupFiles}};

// The combined edition leaves the switch and takes the final return, which also answers for a
// value outside the enum.
AppIcon workspaceIcon(DesktopProductEdition edition) {
    switch (edition) {
        case DesktopProductEdition::pos:
            return AppIcon::cart;
        case DesktopProductEdition::hotel:
            return AppIcon::hotel;
        case DesktopProductEdition::posHotel:
            break;
    }
    return AppIcon::dashboard;
}

// Two or three panels side by side in equal top-aligned columns 8 apart, or one under the other.
QBoxLayout* panelColumns(QWidget* host, const std::vector<QWidget*>& panels) {
    // A plain QBoxLayout, because relayout turns its direction as the window width changes. It
    // starts stacked and gets its real direction once the part holding it is built.
    auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* panel : panels) layout->addWidget(panel, 1, Qt::AlignTop);
    return layout;
}

}  // namespace

// A tool button that shows a StatusBadge as its face and opens its menu on a press. The style rule
// removes the menu arrow, which would otherwise be drawn with the badge.
BadgeMenuButton::BadgeMenuButton(const QString& name, QWidget* parent) : QToolButton(parent) {
    setAccessibleName(name);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    _face = new StatusBadge({}, StatusTone::info, AppIcon::none, this);
    // The badge covers most of the button, so mouse events must pass through it for the menu to
    // open.
    _face->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Adds the 3 pixel margin on both sides that resizeEvent leaves around the badge: a face of 80 by
// 20 asks for 86 by 26.
QSize BadgeMenuButton::sizeHint() const { return _face->sizeHint() + QSize(6, 6); }

void BadgeMenuButton::resizeEvent(QResizeEvent* event) {
    QToolButton::resizeEvent(event);
    _face->setGeometry(QRect(QPoint(3, 3), _face->sizeHint()));
}

// The order of the last steps matters. refresh runs before any part exists and so sets only the
// permission badge and the banner. The starting tab is chosen next, and the bar's signal is
// connected last, so that filling the bar does not start the first tab when the page is to open on
// another.
SettingsPage::SettingsPage(DemoPosController& controller, AppUpdaterService& updater, int initialTab, QWidget* parent)
    : QWidget(parent), _controller(controller), _updater(updater), _nextPart(new OneShotTimer(this)) {
    setObjectName(QStringLiteral("settings_page"));
    setAccessibleName(QStringLiteral("Settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 0, 14, 14);
    column->setSpacing(6);

    auto* barRow = new QHBoxLayout;
    barRow->setSpacing(8);
    _bar = new BatchedTabBar(this);
    _bar->setObjectName(QStringLiteral("settings-tabs"));
    _bar->setAccessibleName(QStringLiteral("Settings sections"));
    _bar->setDocumentMode(true);
    _bar->setUsesScrollButtons(true);
    _bar->setExpanding(false);
    _bar->setElideMode(Qt::ElideNone);
    _bar->setDrawBase(false);
    _stack = new QStackedWidget(this);
    _permission = new StatusBadge(QStringLiteral("Can edit"), StatusTone::success, AppIcon::shield, this);
    _permission->setObjectName(QStringLiteral("settings-permission"));
    barRow->addWidget(_bar, 1, Qt::AlignBottom);
    barRow->addWidget(_permission, 0, Qt::AlignVCenter);
    column->addLayout(barRow);
    _defaultSetup = new SyncBanner(QStringLiteral("Default setup detected"),
                                   QStringLiteral("Review store preferences before live shop use."), StatusTone::warning,
                                   AppIcon::warning, true, this);
    _defaultSetup->setAccessibleName(QStringLiteral("Default setup detected"));
    _defaultSetup->setAccessibleDescription(QStringLiteral("Review store preferences before live shop use."));

    column->addWidget(_defaultSetup);
    QStringList titles;
    for (const char* title : kTabTitles) titles << QString::fromLatin1(title);
    _bar->addTabs(titles);
    column->addWidget(_stack, 1);

    connect(&controller, &DemoPosController::changed, this, [this] {
        // The signal can still arrive once the controller is disposed, and refresh reads much of
        // its state.
        if (_controller.isDisposed()) return;
        // A hidden page (the cashier is selling) redraws when shown, not after every sale.
        if (!isVisible()) {
            _refreshWhenShown = true;
            return;
        }
        refresh();
    });
    refresh();
    // An index outside the range opens the nearest tab: -3 gives tab 0. setCurrentTab calls
    // showTab itself, so it does not need the connection below.
    setCurrentTab(std::clamp(initialTab, 0, kTabCount - 1));
    connect(_bar, &QTabBar::currentChanged, this, &SettingsPage::showTab);
}

SettingsPage::~SettingsPage() = default;

CompactTabBody* SettingsPage::started(int tab) {
    // A reference to the slot, so the assignment below fills the array and later calls return the
    // same body.
    CompactTabBody*& body = _bodies.at(static_cast<std::size_t>(tab));
    if (body) return body;
    body = new CompactTabBody(_stack);
    body->setAccessibleName(QString::fromLatin1(kTabTitles[tab]));
    // In its place before it is filled: each part is then styled once, as it is added, not again with the body. Its
    // parts follow a turn each, the first too: the step that shows the page or the tab then does not build one.
    _stack->addWidget(body);
    return body;
}

// Finishes all remaining parts in one go, for callers that need the widgets now. It uses the same
// counter as the timer, so a half-built tab goes on from where it stopped and no part is made
// twice.
CompactTabBody* SettingsPage::built(int tab) {
    CompactTabBody* body = started(tab);
    while (!isTabBuilt(tab)) buildNextPart(tab);
    return body;
}

// Needs a body from started and a tab that is not yet complete. For the general tab, parts 0 and 1
// have their own branches and everything after them builds the panels, so a call too many would
// add those panels again.
void SettingsPage::buildNextPart(int tab) {
    CompactTabBody* body = _bodies.at(static_cast<std::size_t>(tab));
    // The counter moves on before the part is built, so a nested call would take the next part,
    // not repeat this one.
    const int part = _partsBuilt.at(static_cast<std::size_t>(tab))++;
    switch (static_cast<Tab>(tab)) {
        case general:
            if (part == 0) {
                buildStorePreferences(body);
            } else if (part == 1) {
                // Works on the panel that part 0 created, so the two parts cannot change places.
                _preferences->buildSummaries();
            } else {
                buildGeneralPanels(body);
            }
            break;
        case payments:
            addCard(body, SystemSettingsSection::payments);
            break;
        case discountsTax:
            if (part == 0) {
                addCard(body, SystemSettingsSection::discountsTax);
            } else {
                // Uses madeCard and not card: card would call built and so start building from
                // within this build. Part 0 has just added the card, so the lookup finds it.
                madeCard(SystemSettingsSection::discountsTax)->finish();
            }
            break;
        case devicesPrinters:
            if (part == 0) {
                buildDevicePanels(body);
            } else {
                addCard(body, SystemSettingsSection::devicesPrinters);
            }
            break;
        case display:
            addCard(body, SystemSettingsSection::languageTheme);
            break;
        case network:
            if (part == 0) {
                addCard(body, SystemSettingsSection::lan);
            } else {
                madeCard(SystemSettingsSection::lan)->finish();
            }
            break;
        case setupFiles:
            if (part == 0) {
                // Comes first so that the link panel stands above the import and export card.
                // refreshPart expects it as part 0.
                _linkRegister = new LinkRegisterPanel(_controller, body->content());
                body->addChild(_linkRegister);
            } else {
                addCard(body, SystemSettingsSection::importExport);
            }
            break;
        case updates:
            _updates = new UpdatesPanel(_updater, body->content());
            body->addChild(_updates);
            break;
    }
    // refresh has so far skipped this part because it did not exist. It gets its current state
    // here, and relayout gives new columns the direction that fits the window.
    refreshPart(tab, part);
    relayout();
}

void SettingsPage::continueShownTab() {
    // One pending turn is enough, since it looks up the shown tab when it fires. The chain also
    // ends here once the shown tab is complete.
    if (_nextPart->isPending() || currentTab() < 0 || isTabBuilt(currentTab())) return;
    // One part a turn, of whichever tab is shown by then: a tab left half built is finished once shown again. On a
    // timer, not a queued call: the event loop runs queued calls before its due timers, in the step that queued them.
    _nextPart->start(0, [this] {
        // Read again, because the user may have changed tabs, or the controller may have been
        // disposed, since the timer was started.
        const int tab = currentTab();
        if (_controller.isDisposed() || tab < 0 || !_bodies.at(static_cast<std::size_t>(tab)) || isTabBuilt(tab)) {
            return;
        }
        buildNextPart(tab);
        // Asks for another turn instead of looping, which lets the event loop handle input and
        // painting between parts.
        continueShownTab();
    });
}

void SettingsPage::addCard(CompactTabBody* body, SystemSettingsSection section) {
    // Made in its place, so it is styled once as it is built, not again when added.
    auto* card = new SystemSettingsCard(_controller, section, body->content());
    // madeCard searches this list by section and returns the first match, so a section should be
    // added only once.
    _cards.push_back(card);
    body->addChild(card);
}

void SettingsPage::buildStorePreferences(CompactTabBody* body) {
    // The first callback leads to the display tab, the second opens the profile editor. A QCoro
    // task starts at once and runs on after its return value is dropped, hence the void casts here
    // and on the other actions.
    _preferences = new StorePreferencesPanel(
        _controller, [this] { setCurrentTab(display); }, [this] { (void)editStoreProfile(); }, body->content());
    body->addChild(_preferences);
}

void SettingsPage::buildGeneralPanels(CompactTabBody* body) {
    // The panels made in their place, so each is styled once as it is built.
    auto* panels = new QWidget(body->content());
    _workspaceButton = new BadgeMenuButton(QStringLiteral("Desktop workspace"));
    _workspaceButton->setObjectName(QStringLiteral("settings-workspace"));
    // QToolButton::setMenu does not take ownership, so the menu is made a child of the button and
    // goes with it.
    auto* workspaceMenu = new QMenu(_workspaceButton);
    workspaceMenu->setAccessibleName(QStringLiteral("Desktop workspace"));
    const std::vector<DesktopProductEdition> editions = BackOffice::availableDesktopProductEditions();
    for (std::size_t i = 0; i < editions.size(); ++i) {
        QAction* action = workspaceMenu->addAction(qs(std::string(label(editions[i]))));
        action->setIcon(appIcon(workspaceIcon(editions[i]), QColor(0x0B, 0x6C, 0xF0), 18));
        // Only the position is captured. chooseWorkspace fetches the list again and looks up the
        // same position, so both calls must give the editions in the same order.
        connect(action, &QAction::triggered, this, [this, i] { (void)chooseWorkspace(static_cast<int>(i)); });
        _workspaceActions.push_back(action);
    }
    _workspaceButton->setMenu(workspaceMenu);
    _workspace = new CompactSettingsPanel(QStringLiteral("Desktop workspace"), _workspaceButton, panels);
    _workspace->setObjectName(QStringLiteral("settings-workspace-panel"));
    _workspace->setDetails(QStringLiteral("Behavior"),
                           {{QStringLiteral("POS"), QStringLiteral("Offline-first checkout and stock"), StatusTone::info},
                            {QStringLiteral("Hotel"), QStringLiteral("Online property operations"), StatusTone::info},
                            {QStringLiteral("Both"), QStringLiteral("One desktop, shared tenant and branch"),
                             StatusTone::success}});

    auto* alertTrailing = new QWidget;
    auto* alertRow = new QHBoxLayout(alertTrailing);
    alertRow->setContentsMargins(0, 0, 0, 0);
    alertRow->setSpacing(6);
    _expiryButton = new BadgeMenuButton(QStringLiteral("Change expiry window"));
    _expiryButton->setObjectName(QStringLiteral("settings-expiry-window"));
    _expiryButton->setToolTip(QStringLiteral("Change expiry window"));
    auto* expiryMenu = new QMenu(_expiryButton);
    expiryMenu->setAccessibleName(QStringLiteral("Expiry window"));
    for (int days : kExpiryChoices) {
        QAction* action = expiryMenu->addAction(QStringLiteral("%1 days").arg(days));
        action->setCheckable(true);
        // triggered comes from a user's choice and not from setChecked, so the check marks set in
        // refreshGeneral cause no write. The stored on/off state is read at click time and passed
        // along, because both values are saved together.
        connect(action, &QAction::triggered, this,
                [this, days] { updateStockAlerts(_controller.backOffice().stockAlertsEnabled(), days); });
        _expiryActions.push_back(action);
    }
    _expiryButton->setMenu(expiryMenu);
    _alertSwitch = new AppSwitch;
    _alertSwitch->setObjectName(QStringLiteral("settings-stock-alert-switch"));
    _alertSwitch->setAccessibleName(QStringLiteral("Login stock alerts"));
    _alertSwitch->setCheckable(true);
    // clicked rather than toggled, for the same reason: refreshGeneral sets the switch from the
    // stored state. Here the stored number of days goes along unchanged.
    connect(_alertSwitch, &QAbstractButton::clicked, this,
            [this](bool on) { updateStockAlerts(on, _controller.backOffice().expiryWarningDays()); });
    alertRow->addWidget(_expiryButton);
    alertRow->addWidget(_alertSwitch);
    _stockAlerts = new CompactSettingsPanel(QStringLiteral("Stock alerts"), alertTrailing, panels);
    _stockAlerts->setObjectName(QStringLiteral("settings-stock-alerts-panel"));

    // Kept for relayout, which leaves the pointer alone while it is still null.
    _generalColumns = panelColumns(panels, {_workspace, _stockAlerts});
    body->addChild(panels);
}

void SettingsPage::buildDevicePanels(CompactTabBody* body) {
    // Each part made in its place, so it is styled once as it is built.
    auto* banner = new SyncBanner(QStringLiteral("Check hardware"),
                                  QStringLiteral("Check printer, scanner, and drawer on the real register."),
                                  StatusTone::warning, AppIcon::usb, false, body->content());
    banner->setAccessibleName(QStringLiteral("Check hardware"));
    body->addChild(banner);
    auto* panels = new QWidget(body->content());
    _deviceStatus = new CompactSettingsPanel(QStringLiteral("Device status"), nullptr, panels);
    _deviceChecks = new CompactSettingsPanel(QStringLiteral("Device checks"), nullptr, panels);
    // The order of these rows is fixed. "Printer mode" stands at index 3 with no value, and
    // refreshDevices fills in that index; a row added above it would shift the target.
    _deviceChecks->setRows({{QStringLiteral("Printer"), QStringLiteral("Test on register"), StatusTone::warning},
                            {QStringLiteral("Scanner"), QStringLiteral("Test on register"), StatusTone::warning},
                            {QStringLiteral("Cash drawer"), QStringLiteral("Test on register"), StatusTone::warning},
                            {QStringLiteral("Printer mode"), {}, StatusTone::info},
                            {QStringLiteral("Software checks"), QStringLiteral("App checks only"), StatusTone::neutral}});
    _selectPrinter = compactTextButton(QStringLiteral("Select printer"), AppIcon::print);
    _selectPrinter->setObjectName(QStringLiteral("settings-select-printer"));
    // The handler is connected once; whether the button can be pressed is decided in
    // refreshDevices.
    connect(_selectPrinter, &QPushButton::clicked, this, [this] { (void)selectPrinter(); });
    _printer = new CompactSettingsPanel(QStringLiteral("Receipt printer"), _selectPrinter, panels);
    _deviceColumns = panelColumns(panels, {_deviceStatus, _deviceChecks, _printer});
    body->addChild(panels);
}

int SettingsPage::currentTab() const { return _bar->currentIndex(); }

// The bar emits nothing when the index does not change, so showTab is called directly. When it
// does change, showTab runs twice without harm: the body already exists and a pending timer is not
// started again. Reading the index back makes the stack follow the tab the bar really took.
void SettingsPage::setCurrentTab(int index) {
    _bar->setCurrentIndex(index);
    showTab(_bar->currentIndex());
}

void SettingsPage::showTab(int tab) {
    // The bar reports -1 when no tab is current, and that would be no valid slot in _bodies.
    if (tab < 0) return;
    _stack->setCurrentWidget(started(tab));
    continueShownTab();
}

// Each accessor down to linkRegisterPanel pairs a widget with the tab whose parts create it.
// Moving a widget to another tab in buildNextPart means changing its pair here as well.
StorePreferencesPanel* SettingsPage::storePreferences() { return builtWith(general, _preferences); }
CompactSettingsPanel* SettingsPage::workspacePanel() { return builtWith(general, _workspace); }
BadgeMenuButton* SettingsPage::workspaceButton() { return builtWith(general, _workspaceButton); }
CompactSettingsPanel* SettingsPage::stockAlertsPanel() { return builtWith(general, _stockAlerts); }
BadgeMenuButton* SettingsPage::expiryButton() { return builtWith(general, _expiryButton); }
AppSwitch* SettingsPage::stockAlertSwitch() { return builtWith(general, _alertSwitch); }
CompactSettingsPanel* SettingsPage::deviceStatusPanel() { return builtWith(devicesPrinters, _deviceStatus); }
CompactSettingsPanel* SettingsPage::deviceChecksPanel() { return builtWith(devicesPrinters, _deviceChecks); }
CompactSettingsPanel* SettingsPage::printerPanel() { return builtWith(devicesPrinters, _printer); }
QPushButton* SettingsPage::selectPrinterButton() { return builtWith(devicesPrinters, _selectPrinter); }
UpdatesPanel* SettingsPage::updatesPanel() { return builtWith(updates, _updates); }
LinkRegisterPanel* SettingsPage::linkRegisterPanel() { return builtWith(setupFiles, _linkRegister); }
// Builds the whole tab before returning, unlike showTab, which returns while parts are still to
// come. The index must be a valid tab, since started looks it up with at().
CompactTabBody* SettingsPage::tabBody(int index) { return built(index); }

// Completes the tab that holds the card, then looks the card up. A section missing from kCardTabs
// builds nothing and gives null unless its card already exists.
SystemSettingsCard* SettingsPage::card(SystemSettingsSection section) {
    for (const auto& [shown, tab] : kCardTabs) {
        if (shown == section) built(tab);
    }
    return madeCard(section);
}

// Looks only among cards already made and never builds one, so null means not yet built.
SystemSettingsCard* SettingsPage::madeCard(SystemSettingsSection section) const {
    for (SystemSettingsCard* card : _cards) {
        if (card->section() == section) return card;
    }
    return nullptr;
}

bool SettingsPage::editingAllowed() const {
    return _controller.signIn().hasPermission(StaffPermission::settings) && !_controller.isBusy();
}

// For use after a wait: by then the page may be hidden or the controller disposed. A page that may
// have been destroyed needs its QPointer checked first.
bool SettingsPage::isStillShown() const { return isVisible() && !_controller.isDisposed(); }

void SettingsPage::showStatus() {
    if (isStillShown()) SnackBar::show(window(), qs(_controller.statusMessage()));
}

// Brings the permission badge, the banner and the built parts up to date. The badge shows the
// permission alone, so it still reads "Can edit" while a running action has the controls disabled.
void SettingsPage::refresh() {
    const bool holdsPermission = _controller.signIn().hasPermission(StaffPermission::settings);
    _permission->setLabel(holdsPermission ? QStringLiteral("Can edit") : QStringLiteral("Read only"));
    _permission->setTone(holdsPermission ? StatusTone::success : StatusTone::neutral);
    _permission->setIcon(holdsPermission ? AppIcon::shield : AppIcon::visibility);
    _permission->setAccessibleName(_permission->label());
    const SyncContext& scope = _controller.syncContext();
    // One demo id is enough: a real tenant with the demo store still gets the warning.
    _defaultSetup->setVisible(scope.tenantId == "tenant_demo" || scope.storeId == "store_demo");
    // The cards, the store preferences and the updates panel follow their own notifications.
    for (int tab : {general, devicesPrinters, setupFiles}) {
        // Counts only parts already built, since the widgets of later parts are still null. Those
        // get their state when buildNextPart makes them.
        for (int part = 0; part < _partsBuilt.at(static_cast<std::size_t>(tab)); ++part) refreshPart(tab, part);
    }
}

// The part numbers must match those in buildNextPart. Parts without a branch, such as the
// summaries in part 1 of the general tab, need nothing from here.
void SettingsPage::refreshPart(int tab, int part) {
    const bool holdsPermission = _controller.signIn().hasPermission(StaffPermission::settings);
    const bool canEdit = holdsPermission && !_controller.isBusy();
    switch (tab) {
        case general:
            if (part == 0) {
                // The text gives the reason for a locked panel: with the permission held only a
                // running action can be the cause, otherwise the permission is missing. It is
                // passed even when editing is allowed.
                _preferences->setEditing(canEdit, holdsPermission
                                                      ? QStringLiteral("Finish the current action before editing.")
                                                      : QStringLiteral("Manager permission is required to edit "
                                                                       "store settings."));
            } else if (part == 2) {
                refreshGeneral(canEdit);
            }
            break;
        case devicesPrinters:
            if (part == 0) refreshDevices(canEdit);
            break;
        case setupFiles:
            if (part == 0) _linkRegister->refresh(canEdit);
            break;
        default:
            break;
    }
}

void SettingsPage::refreshGeneral(bool canEdit) {
    BackOffice& office = _controller.backOffice();
    const QString current = qs(std::string(label(office.desktopProductEdition())));
    _workspaceButton->face()->setLabel(current);
    _workspaceButton->face()->setIcon(workspaceIcon(office.desktopProductEdition()));
    _workspaceButton->setAccessibleName(QStringLiteral("Desktop workspace: ") + current);
    // Follows the permission alone, unlike the expiry button and the switch below, which are also
    // disabled while the controller is busy.
    _workspaceButton->setEnabled(_controller.signIn().hasPermission(StaffPermission::settings));
    // The size hint comes from the badge, whose label may now be longer or shorter, so the layout
    // has to ask for it again.
    _workspaceButton->updateGeometry();
    // False covers both a disabled module and an unknown state, as the row text says.
    const bool hotelOn = _controller.hotel().desktopContext().moduleEnabled;
    _workspace->setRows({{QStringLiteral("Active workspace"), current, StatusTone::success},
                         {QStringLiteral("Hotel server module"),
                          hotelOn ? QStringLiteral("Enabled") : QStringLiteral("Disabled / unknown"),
                          hotelOn ? StatusTone::success : StatusTone::warning}});

    // The four counts come from one pass over the catalogue, read again only once something was written.
    const StockAlertCounts alerts = office.stockAlertCounts();
    const int days = office.expiryWarningDays();
    const bool on = office.stockAlertsEnabled();
    const QString window = QStringLiteral("%1 days").arg(days);
    _expiryButton->face()->setLabel(window);
    _expiryButton->face()->setIcon(AppIcon::hourglass);
    _expiryButton->setEnabled(canEdit);
    _expiryButton->updateGeometry();
    // A stored value of 30 checks entry 2 and clears the others. A value that is not among the
    // choices leaves every entry unchecked, while the badge still shows it.
    for (std::size_t i = 0; i < _expiryActions.size(); ++i) _expiryActions[i]->setChecked(kExpiryChoices[i] == days);
    _alertSwitch->setChecked(on);
    _alertSwitch->setEnabled(canEdit);
    _stockAlerts->setRows({{QStringLiteral("Login alert"), on ? QStringLiteral("On") : QStringLiteral("Off"),
                            on ? StatusTone::success : StatusTone::neutral},
                           {QStringLiteral("Current state"), alerts.empty() ? QStringLiteral("Clear") : QStringLiteral("Review"),
                            alerts.empty() ? StatusTone::success : StatusTone::warning},
                           {QStringLiteral("Expiry window"), window, StatusTone::info}});
    // Gives a count its text and tone: 3 with warning becomes "3" in the warning tone, and 0 turns
    // to success whatever tone was passed.
    const auto count = [](std::size_t n, StatusTone whenAny) {
        return std::pair{QString::number(n), n > 0 ? whenAny : StatusTone::success};
    };
    const auto [low, lowTone] = count(alerts.lowStock, StatusTone::warning);
    const auto [out, outTone] = count(alerts.outOfStock, StatusTone::danger);
    const auto [expiring, expiringTone] = count(alerts.expiring, StatusTone::warning);
    const auto [expired, expiredTone] = count(alerts.expired, StatusTone::danger);
    _stockAlerts->setDetails(QStringLiteral("Stock counts"), {{QStringLiteral("Low stock"), low, lowTone},
                                                              {QStringLiteral("Out of stock"), out, outTone},
                                                              {QStringLiteral("Expiring"), expiring, expiringTone},
                                                              {QStringLiteral("Expired"), expired, expiredTone}});
}

// Fills the three device panels from the terminal profile, the configuration and the printing
// state. canEdit affects only the printer button; the rows are for reading.
void SettingsPage::refreshDevices(bool canEdit) {
    const TerminalProfile& terminal = _controller.terminalProfile();
    const TerminalRegistrationStatus status = terminal.registrationStatus;
    const StatusTone registrationTone = status == TerminalRegistrationStatus::registered            ? StatusTone::success
                                        : status == TerminalRegistrationStatus::pendingRegistration ? StatusTone::warning
                                                                                                    : StatusTone::info;
    const QString backend = qs(_controller.config().backendBaseUrl).trimmed();
    // An empty address, after trimming, means not configured. Otherwise a local host name or
    // loopback address anywhere in the text makes it a local service, with the host name matched
    // in any letter case, and the rest counts as online.
    const QString service = backend.isEmpty() ? QStringLiteral("Not configured")
                            : backend.contains(QStringLiteral("localhost"), Qt::CaseInsensitive) ||
                                    backend.contains(QStringLiteral("127.0.0.1"))
                                ? QStringLiteral("Local service")
                                : QStringLiteral("Online service");
    // Tells only whether a path is set, not the path itself. Blank text counts as unset, and the
    // path is not checked on disk.
    const auto configured = [](const std::string& path) {
        return qs(path).trimmed().isEmpty() ? QStringLiteral("Not configured") : QStringLiteral("Configured");
    };
    _deviceStatus->setRows({{QStringLiteral("Device"), qs(terminal.deviceLabel), StatusTone::info},
                            {QStringLiteral("Registration"), qs(_controller.onlineSetupStatus().terminalRegistrationLabel()),
                             registrationTone}});
    _deviceStatus->setDetails(QStringLiteral("Details"),
                              {{QStringLiteral("Service"), service, StatusTone::neutral},
                               {QStringLiteral("Data store"), configured(_controller.databasePath()), StatusTone::neutral},
                               {QStringLiteral("Receipt folder"), configured(_controller.receiptDirectory()),
                                StatusTone::neutral}});
    // The rows are read, changed at one place and set again, which keeps the fixed ones from
    // buildDevicePanels. Index 3 is "Printer mode".
    std::vector<CompactSettingRowData> checks = _deviceChecks->rows();
    checks[3].value = qs(_controller.receiptPrinting().printerSummary());
    _deviceChecks->setRows(checks);
    // The tone depends on whether a printer name is stored, not on whether that printer can be
    // reached.
    const bool named = _controller.backOffice().selectedReceiptPrinterName().has_value();
    _printer->setRows({{QStringLiteral("Selected printer"), qs(_controller.receiptPrinting().receiptPrinterLabel()),
                        named ? StatusTone::success : StatusTone::warning},
                       {QStringLiteral("Receipts"), QStringLiteral("Checkout receipts"), StatusTone::info},
                       {QStringLiteral("Change printer"), QStringLiteral("Only when needed"), StatusTone::neutral}});
    _selectPrinter->setEnabled(canEdit);
}

// Opens the business profile dialog, or only a notice for a cloud-linked shop, where these details
// are not edited on the register.
QCoro::Task<void> SettingsPage::editStoreProfile() {
    const QPointer<SettingsPage> self(this);
    if (_controller.connectivity().hasCloudIdentityLink()) {
        SnackBar::show(window(), QStringLiteral("Business profile, receipt and tax details for this cloud-linked shop "
                                                "are managed in Tenant Admin."));
        co_return;
    }
    // The dialog belongs to the window and not to this page, so it does not go away with the page
    // while the coroutine waits for it.
    auto* dialog = new BusinessProfileDialog(_controller, window());
    const int result = co_await awaitDialog(dialog);
    // The order of the checks matters: self tells whether the page still exists, and isStillShown
    // already uses it. A cancelled dialog ends without a message.
    if (!self || result != QDialog::Accepted || !isStillShown()) co_return;
    SnackBar::show(window(), QStringLiteral("Store saved."));
}

QCoro::Task<void> SettingsPage::chooseWorkspace(int index) {
    const QPointer<SettingsPage> self(this);
    const std::vector<DesktopProductEdition> editions = BackOffice::availableDesktopProductEditions();
    // Rejects an index outside the list before it is cast to an unsigned type, where -1 would
    // become a huge position.
    if (index < 0 || index >= static_cast<int>(editions.size())) co_return;
    const DesktopProductEdition choice = editions[static_cast<std::size_t>(index)];
    (void)co_await _controller.backOffice().setDesktopProductEdition(choice);
    // The returned result is not used; the controller's status message is shown, whether or not
    // the change was accepted.
    if (self) showStatus();
}

QCoro::Task<void> SettingsPage::selectPrinter() {
    const QPointer<SettingsPage> self(this);
    // Without a backend there is nothing to choose from, and the action ends without a message.
    std::unique_ptr<ReceiptPrintBackend> backend = makeReceiptPrintBackend(window());
    if (!backend) co_return;
    // Both locals live in the coroutine frame across the wait. The dialog refers to the backend
    // and is declared after it, so it is destroyed first.
    ReceiptPrintDialog printing(*backend, _controller.clock());
    const std::optional<std::string> chosen = co_await selectReceiptPrinterForPos(_controller, printing, true);
    // No choice means no message. self is checked first because the page may have gone while the
    // dialog was open.
    if (self && chosen) showStatus();
}

// A message appears only when the update is refused. refresh runs in both cases, because the click
// has already changed the switch or check mark: picking the 30 that is already checked would clear
// it, and refresh sets it again from the stored value.
void SettingsPage::updateStockAlerts(bool enabled, int days) {
    if (!_controller.backOffice().updateStockAlertSettings(enabled, days)) showStatus();
    refresh();
}

bool SettingsPage::generalPanelsSideBySide() {
    // The columns exist only after the last part of the tab, so it is completed before the pointer
    // is used. The device version below works the same way.
    built(general);
    return _generalColumns->direction() == QBoxLayout::LeftToRight;
}
bool SettingsPage::devicePanelsSideBySide() {
    built(devicesPrinters);
    return _deviceColumns->direction() == QBoxLayout::LeftToRight;
}

// Goes by the width of the whole window, not of the page. Called after each built part as well as
// on resizing and showing, so new columns do not wait for the next resize.
void SettingsPage::relayout() {
    const int width = window() ? window()->width() : this->width();
    _permission->setVisible(width >= kBadgeFrom);
    const auto direction = width >= kColumnsFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Each pointer is null until its tab has built that part. An unchanged direction is skipped,
    // which avoids needless layout work during a resize.
    for (QBoxLayout* layout : {_generalColumns, _deviceColumns}) {
        if (layout && layout->direction() != direction) layout->setDirection(direction);
    }
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Makes up for changes that arrived while the page was hidden, with one refresh however many
    // there were. A page that missed nothing goes straight to relayout.
    if (_refreshWhenShown && !_controller.isDisposed()) {
        _refreshWhenShown = false;
        refresh();
    }
    relayout();
}

}  // namespace pos
