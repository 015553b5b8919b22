/*
 * Assembles the signed-in window and keeps it in step with the controller. A change of destination
 * is stored in _selectedIndex and ends in refresh(), which asks the access rules what may really
 * show, builds a page when that differs from the one on screen or a fresh one was requested, and
 * then updates header, tools, both sidebars, busy cover and layout. _selectedIndex is what was
 * asked for and _shownIndex what is on screen, and the two can differ. The constructor builds no
 * page, so one has to wait for the first refresh().
 */
#include "shell/shell_workspace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "config/crash_hooks.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/snack_bar.h"
#include "providers/demo_pos_controller.h"
#include "providers/updater/app_updater_service.h"
#include "shell/keyboard_wedge.h"
#include "shell/operator_access.h"
#include "shell/sell_sidebar.h"
#include "shell/shell_header.h"
#include "shell/shell_page_frame.h"
#include "shell/shell_sidebar.h"
#include "shell/shell_status_bar.h"
#include "shell/support_session_banner.h"
#include "shell/update_banner.h"

namespace pos {

namespace {

const QString kBusyTitle = QStringLiteral("Working safely");
const QString kBusyMessage = QStringLiteral("Please wait while this operation completes.");

// The cast gives null for a null page as well as for one without the sell interface, so
// scanField() and searchField() need to test just one pointer.
SellPageSurface* sellSurface(QWidget* page) { return dynamic_cast<SellPageSurface*>(page); }

}  // namespace

// The first destination is only stored here. _shownIndex starts at -1, so the first refresh() sees
// a difference and builds the page.
ShellWorkspace::ShellWorkspace(Deps deps, int initialDestination, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _selectedIndex(initialDestination) {
    setObjectName(QStringLiteral("shellWorkspace"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _sidebar = new ShellSidebar(_deps.controller, this);
    _sidebar->setOnLogout([this] { logoutFromShell(); });
    row->addWidget(_sidebar);

    auto* column = new QWidget(this);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    _supportBanner = new NelbarSupportSessionBanner(_deps.controller, column);
    stack->addWidget(_supportBanner);
    _banner = new UpdateBanner(_deps.updater, column);
    stack->addWidget(_banner);
    _frame = new ShellPageFrame(column);
    stack->addWidget(_frame, 1);
    row->addWidget(column, 1);
    // One instance serves each header in turn: showPage() passes it to the frame together with the
    // header.
    _statusBar = new ShellStatusBar(_deps.controller, _deps.updater);

    // A second sidebar for the hidden navigation. refresh() gives it the same selection and
    // callback as the first, so the two behave alike.
    _overlaySidebar = new ShellSidebar(_deps.controller);
    _overlaySidebar->setOnLogout([this] { logoutFromShell(); });
    // The helper asks through callbacks, so it gets the state of the moment and not a copy from
    // construction.
    _sellSidebar = new SellSidebarAutoHide(this, _overlaySidebar,
                                           {.blocked = [this] { return navigationBlocked(); },
                                            .autoHideActive = [this] { return isAutoHideMode(); },
                                            .refocusScan =
                                                [this] {
                                                    if (visibleSelectedIndex() == destination::sell) focusScanField();
                                                }});
    connect(&_deps.updater, &AppUpdaterService::changed, this,
            [this] { _banner->setVisible(_deps.updater.showBanner() && !_banner->message().isEmpty()); });
    // The signal reports later changes only, so the same test runs once for the updater's present
    // state.
    _banner->setVisible(_deps.updater.showBanner() && !_banner->message().isEmpty());
}

ShellWorkspace::~ShellWorkspace() {
    // The status bar joins a page's header only once a page shows; a workspace that never showed one still owns it.
    if (_statusBar && !_statusBar->parent()) delete _statusBar;
}

// Shared by the sidebars and the hidden navigation, so both hold still during a running operation
// or an open payment entry. setSelectedIndex() does not ask it, which leaves page actions able to
// navigate.
bool ShellWorkspace::navigationBlocked() const {
    return _deps.controller.isBusy() || isPaymentEntryOpen(_deps.controller);
}

// The pos:: prefix is needed: inside the class the bare name would find this member and not the
// free function. Access is worked out at each call, so a change in the controller counts at once.
int ShellWorkspace::visibleSelectedIndex() const {
    return pos::visibleSelectedIndex(_selectedIndex, ShellAccess::of(_deps.controller));
}

int ShellWorkspace::defaultWorkspaceIndex() const {
    return pos::defaultWorkspaceIndex(ShellAccess::of(_deps.controller));
}

// Goes by the page on screen, not the requested one. On the Sell page a width of 1000 hides the
// navigation and 999 brings the sidebar back.
bool ShellWorkspace::isAutoHideMode() const {
    return _shownIndex == destination::sell && width() >= kAutoHideFromWidth;
}

QWidget* ShellWorkspace::page() const { return _frame->page(); }

QLineEdit* ShellWorkspace::scanField() const {
    SellPageSurface* surface = _shownIndex == destination::sell ? sellSurface(page()) : nullptr;
    return surface ? surface->scanField() : nullptr;
}

QWidget* ShellWorkspace::searchField() const {
    SellPageSurface* surface = _shownIndex == destination::sell ? sellSurface(page()) : nullptr;
    return surface ? surface->searchField() : nullptr;
}

// Returns an empty function while navigation is blocked. The test is made when refresh() hands the
// result to the sidebars, so the end of a block reaches them with the next refresh().
std::function<void(int)> ShellWorkspace::selectAction() {
    if (navigationBlocked()) return nullptr;
    return [this](int index) { selectShellDestination(index); };
}

void ShellWorkspace::refresh() {
    const int visible = visibleSelectedIndex();
    if (visible != _shownIndex || _freshPage ||
        (visible == destination::settings && _settingsTab != _shownSettingsTab)) {
        // Comes before the other steps because it can replace _header and changes _shownIndex,
        // which the header calls and applyLayoutMode() read.
        showPage(visible);
    }
    if (auto* header = qobject_cast<ShellHeader*>(_header.data())) header->refresh();
    if (auto* header = qobject_cast<CheckoutShellHeader*>(_header.data())) header->refresh();
    _statusBar->refresh();
    // Both sidebars mark the destination that shows, which may not be the one requested.
    for (ShellSidebar* sidebar : {_sidebar, _overlaySidebar}) {
        sidebar->setOnSelect(selectAction());
        sidebar->setSelectedIndex(visible);
        sidebar->refresh();
    }
    _frame->setBusy(_deps.controller.isBusy(), kBusyTitle, kBusyMessage);
    applyLayoutMode();
}

void ShellWorkspace::showPage(int visible) {
    // The shown state is recorded before the page is built, so a refresh() set off during the
    // build does not start the same page again.
    _freshPage = false;
    _shownIndex = visible;
    _shownSettingsTab = _settingsTab;
    const bool sell = visible == destination::sell;
    QWidget* header = nullptr;
    // Sell gets a new header each time. The other pages share one ShellHeader, which only receives
    // a new index; coming from Sell the cast fails and a new one is made.
    if (sell) {
        header = new CheckoutShellHeader(
            _deps.controller, [this] { _deps.pages.openCalculator(this); }, _deps.today);
    } else if (auto* existing = qobject_cast<ShellHeader*>(_header.data())) {
        existing->setPageIndex(visible);
        header = existing;
    } else {
        header = new ShellHeader(_deps.controller, visible);
    }
    _header = header;
    _frame->setHeader(header, _statusBar, sell);
    // Pages navigate through setSelectedIndex(), so unlike the sidebars they show no refusal
    // message. The context is a local object: a page that needs its values after the build must
    // copy them.
    const ShellPageContext context{.controller = _deps.controller,
                                   .updater = _deps.updater,
                                   .settingsTab = _settingsTab,
                                   .navigate = [this](int index) { setSelectedIndex(index); },
                                   .handleBarcode = _deps.handleBarcode,
                                   .parent = _frame->pageHost()};
    _frame->setPage(visible, buildPage(visible, context));
}

QWidget* ShellWorkspace::buildPage(int visible, const ShellPageContext& context) {
    std::string failure;
    try {
        return _deps.pages.build(visible, context);
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "An error of an unknown kind.";
    }
    // One page failing must not take the till down: it is logged and the rest of the workspace keeps working.
    CrashHooks::reportHandledError("while building the " + destinationTitle(visible).toStdString() + " page", failure);
    // Takes the place of the failed page. _shownIndex is already set, so later refreshes keep this
    // view; leaving for another destination and returning, or requesting a fresh page, tries the
    // build again.
    return new OperationalStateView(AppIcon::error, QStringLiteral("This page could not open"),
                                    QStringLiteral("The problem was written to the desktop crash log. Other pages "
                                                   "and your local data are not affected."),
                                    StatusTone::danger, OperationalStateView::Options{.liveRegion = true});
}

void ShellWorkspace::applyLayoutMode() {
    const bool autoHide = isAutoHideMode();
    const bool sell = _shownIndex == destination::sell;
    _sidebar->setVisible(!autoHide);
    // At a width of 1100 a page other than Sell has a collapsed sidebar (1100 < 1120), while Sell
    // hides it altogether. At 900 Sell shows it collapsed to 56.
    const bool compact = width() < kExpandedSidebarFromWidth || (sell && width() < kExpandedSellSidebarFromWidth);
    _sidebar->setCollapsed(compact, sell ? std::optional<int>(kSellCompactSidebarWidth) : std::nullopt);
    _sellSidebar->setActive(autoHide);
    // The reveal handle sits at the top of the left edge: the title starts clear of it.
    if (_header) _header->setContentsMargins(autoHide ? SellSidebarAutoHide::kHandleWidth + 6 : 0, 0, 0, 0);
    _supportBanner->setLeadingInset(autoHide ? SellSidebarAutoHide::kHandleWidth : 0);
    // Nothing of the hidden navigation survives a change of page or a narrower window.
    if (!autoHide && _sellSidebar->hasPendingState()) _sellSidebar->scheduleInactiveReset(sell);
}

// A resize can come before the first page, when _header is still null; applyLayoutMode() tests for
// that.
void ShellWorkspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayoutMode();
}

void ShellWorkspace::selectShellDestination(int index) {
    const ShellAccess access = ShellAccess::of(_deps.controller);
    if (const std::optional<QString> refusal = destinationRefusal(index, access)) {
        // Earlier messages are cleared first, so repeated refused choices leave just the latest
        // one.
        SnackBar::clearAll(this);
        SnackBar::show(this, *refusal, destinationRefusalDurationMs(index));
        return;
    }
    // Done before refresh(), whose layout step looks at the pending state of the hidden
    // navigation.
    _sellSidebar->resetForNavigation();
    _selectedIndex = index;
    refresh();
}

void ShellWorkspace::setSelectedIndex(int index) {
    _selectedIndex = index;
    refresh();
}

void ShellWorkspace::focusScanField() {
    if (QLineEdit* scan = scanField()) scan->setFocus(Qt::OtherFocusReason);
}

// Each test is a reason to leave the focus where it is, such as an open dialog or menu, or the
// operator typing in another input. focusScanField() takes the focus without these tests.
void ShellWorkspace::keepScanFocus() {
    QLineEdit* scan = scanField();
    if (!scan || !isVisible() || visibleSelectedIndex() != destination::sell) return;
    if (!ShellAccess::of(_deps.controller).includesPos() || !isAuthenticated(_deps.controller)) return;
    if (scan->hasFocus() || _sellSidebar->blocksScanRefocus()) return;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
    QWidget* focus = QApplication::focusWidget();
    // A null focus widget means that no widget of the program has the focus; that case goes on,
    // while focus in another window is left alone.
    if (focus && focus->window() != window()) return;
    if (ShellKeyboardWedge::operatorTextInputHasFocus(focus, scan, searchField())) return;
    scan->setFocus(Qt::OtherFocusReason);
}

void ShellWorkspace::logoutFromShell() {
    _sellSidebar->close(false);
    // Sign-out comes last, so no step here follows the callback. An empty callback is skipped.
    if (_deps.logout) _deps.logout();
}

}  // namespace pos
