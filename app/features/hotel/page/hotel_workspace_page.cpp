/*
 * Shows the hotel workspace: a summary with connection badges, a strip of section tabs, an action
 * bar and a result panel, or a single notice when the workspace cannot be used. The widgets hold
 * no state of their own worth keeping; the page keeps the selection, busy flag, last action,
 * response and error, and rebuild() makes the widgets anew from them and from the controller. A
 * button leads through openAction, which asks for input and confirmation, to runAction, which
 * sends the request and stores the outcome. Loading a section or refreshing it goes straight to
 * runAction. Coroutines check that the page still exists after a wait before they touch it.
 */
#include "features/hotel/page/hotel_workspace_page.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core_domain/text.h"
#include "data_remote/hotel/hotel_desktop_exception.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/one_shot_timer.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/hotel/catalogue/hotel_workspace_rules.h"
#include "features/hotel/dialogs/hotel_action_dialog.h"
#include "features/hotel/page/hotel_section_look.h"
#include "features/hotel/results/hotel_result_panel.h"
#include "features/hotel/views/hotel_access_state.h"
#include "features/hotel/views/hotel_qt_text.h"
#include "providers/demo_pos_controller.h"
#include "providers/hotel/hotel_workspace.h"

namespace pos {

namespace {

using hotel_ui::qt;

// Positions count from zero: 0 gives Alt+1, 8 gives Alt+9 and 9 gives Alt+0. Keep this in step
// with the keys bound in bindShortcuts.
QString hotelShortcutText(int position) { return position == 9 ? QStringLiteral("Alt+0") : "Alt+" + QString::number(position + 1); }

const char* const kNoHotelServer =
    "Hotel works through the shop's Main register or the online service. Pair this register in Settings > Network "
    "(This register: Client register), or ask whoever installed the program to set the online service; Settings > "
    "Devices & printers shows it under Service.";

IconTile* hotelTile(AppIcon icon, int size) {
    return new IconTile(icon, size, 7, size / 2, [](const QWidget* self) {
        const StatusPalette p = StatusPalette::fromTheme(self, StatusTone::info);
        return IconTile::Look{color(p.background), withOpacity(p.border, 0.35), color(p.foreground)};
    });
}

}  // namespace

HotelWorkspacePage::HotelWorkspacePage(DemoPosController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller), _firstConnect(new OneShotTimer(this)) {
    setObjectName("hotel-workspace-page");
    setAccessibleName("Hotel workspace");
    setFocusPolicy(Qt::StrongFocus);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 12, 16, 12);
    _column->setSpacing(10);
    // Made once and without a parent, because rebuild() moves this same panel from one set of
    // widgets to the next. It must exist before the first rebuild, which uses it without a null
    // check.
    _result = new HotelResultPanel;
    bindShortcuts();
    connect(&controller, &DemoPosController::changed, this, &HotelWorkspacePage::rebuild);
    rebuild();
}

HotelWorkspacePage::~HotelWorkspacePage() {
    *_alive = false;
    // While an access notice is shown the panel has no parent, so Qt would not delete it with the
    // page. When it sits in the chrome, the widget tree deletes it and a delete here would be one
    // too many.
    if (_result && !_result->parent()) delete _result;
}

void HotelWorkspacePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The shortcuts work only with the focus inside the page, so the page takes it on being shown.
    // With an access notice up there is nothing for them to act on.
    if (!_access) setFocus(Qt::OtherFocusReason);
    if (_initialized) return;
    _initialized = true;
    // Connecting is counted from here, before the timer fires. The callback gives this count back
    // and initialize() takes its own before it first waits, so the event loop never sees a gap
    // between the two.
    ++_connecting;
    _firstConnect->start(0, [this] {
        --_connecting;
        (void)initialize();
    });
}

void HotelWorkspacePage::bindShortcuts() {
    auto bind = [this](const QKeySequence& keys, std::function<void()> run) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys act only while the page or one of its children has the focus, which is why
        // showEvent and rebuild() put the focus on the page.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(run));
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { refreshCurrentSection(); });
    for (int position = 0; position < 10; ++position) {
        const int key = position == 9 ? Qt::Key_0 : Qt::Key_1 + position;
        bind(QKeySequence(Qt::ALT | key), [this, position] {
            // The position counts the visible sections, not the whole catalogue, so Alt+3 opens
            // the third tab this operator sees. Positions past the last tab do nothing.
            if (_access || position >= int(visibleSections().size())) return;
            selectSection(position);
        });
    }
}

// --- Rules ----------------------------------------------------------------------------------------------------------

std::vector<const HotelWorkspaceSection*> HotelWorkspacePage::visibleSections() const {
    // A section is visible when at least one of its actions is permitted, reads and writes alike.
    // The pointers lead into the catalogue, which must outlive them; the index in this list is
    // what _selected, the tabs and the Alt keys mean.
    std::vector<const HotelWorkspaceSection*> visible;
    const HotelWorkspace& hotel = _controller.hotel();
    for (const HotelWorkspaceSection& section : hotelWorkspaceSections()) {
        if (std::any_of(section.actions.begin(), section.actions.end(),
                        [&](const HotelWorkspaceAction& action) { return hotel.hotelAllows(action.permissionCode); })) {
            visible.push_back(&section);
        }
    }
    return visible;
}

// Takes the first permitted read in catalogue order, so the order of the actions there decides
// what a tab loads when it opens. Null when the operator may only write in this section.
const HotelWorkspaceAction* HotelWorkspacePage::defaultReadAction(const HotelWorkspaceSection& section) const {
    for (const HotelWorkspaceAction& action : section.actions) {
        if (!action.mutating && _controller.hotel().hotelAllows(action.permissionCode)) return &action;
    }
    return nullptr;
}

JsonMap HotelWorkspacePage::initialActionBody(const HotelWorkspaceAction& action) const {
    JsonMap body = JsonMap::object();
    // The clock is read once, so fields whose initial values depend on the time all resolve
    // against the same moment.
    const DateTime now = _controller.clock().now();
    for (const HotelWorkspaceField& field : action.fields) {
        const std::string value = text::trim(hotel_rules::resolveInitialValue(field.initialValue, now));
        // A blank value is left out of the body altogether rather than sent as an empty string.
        if (value.empty()) continue;
        hotel_rules::assignNested(body, field.key, hotel_rules::typedValue(field.kind, value));
    }
    return body;
}

// --- Commands -------------------------------------------------------------------------------------------------------

void HotelWorkspacePage::selectSection(int index) {
    // The choice cannot change during a request, since the answer would then land under another
    // tab. Choosing the current tab again does not reload it.
    if (_busy || index == _selected) return;
    _selected = index;
    // The old outcome is dropped before the rebuild, because the new section may have nothing to
    // load by itself and would otherwise show the result of the previous one.
    _response.reset();
    _error.reset();
    _lastAction = nullptr;
    _lastBody = JsonMap::object();
    rebuild();
    (void)loadSelectedSectionIfSafe();
}

QCoro::Task<void> HotelWorkspacePage::loadSelectedSectionIfSafe() {
    const auto sections = visibleSections();
    if (sections.empty()) co_return;
    // The set of sections follows the permissions and can shrink, so the index is brought back
    // into range; with 4 sections left, an index of 6 becomes 3.
    const int index = std::clamp(_selected, 0, int(sections.size()) - 1);
    const HotelWorkspaceAction* action = defaultReadAction(*sections[index]);
    if (!action) co_return;
    // A read with a required field is left for the user to start from the action bar, where the
    // form asks for the value.
    if (std::any_of(action->fields.begin(), action->fields.end(), [](const auto& field) { return field.required; })) {
        co_return;
    }
    JsonMap body = initialActionBody(*action);
    co_await runAction(*action, std::move(body));
}

void HotelWorkspacePage::refreshCurrentSection() {
    const auto sections = visibleSections();
    if (_busy || sections.empty()) return;
    const HotelWorkspaceAction* action = defaultReadAction(*sections[std::clamp(_selected, 0, int(sections.size()) - 1)]);
    if (!action) return;
    const bool hasRequired =
        std::any_of(action->fields.begin(), action->fields.end(), [](const auto& field) { return field.required; });
    // When the default read was also the last action run, it is repeated with the body it had, so
    // values typed into its form survive a refresh. After another action it starts from the
    // initial values, and with a required field it does not run at all.
    if (action == _lastAction) {
        (void)runAction(*action, _lastBody);
    } else if (!hasRequired) {
        (void)runAction(*action, initialActionBody(*action));
    }
}

QCoro::Task<void> HotelWorkspacePage::initialize() {
    // The page can be destroyed while the coroutine waits. The pointer then turns null, and no
    // member may be used before it has been checked.
    const QPointer<HotelWorkspacePage> self(this);
    ++_connecting;
    try {
        (void)co_await _controller.hotel().refreshHotelDesktopContext(false);
    } catch (const std::exception&) {
        // A refused refresh leaves the context as it stands; the page shows what it says.
    }
    if (!self) co_return;
    --_connecting;
    // Runs after a failed refresh too, so that the page shows the context as it now stands. The
    // load that follows picks its section from the permissions after the refresh.
    rebuild();
    co_await loadSelectedSectionIfSafe();
}

QCoro::Task<void> HotelWorkspacePage::openAction(const HotelWorkspaceAction& action) {
    // The reference is used again after the waits below, so the action must be one that outlives
    // them, such as a catalogue entry.
    if (!_controller.hotel().hotelAllows(action.permissionCode)) co_return;
    const QPointer<HotelWorkspacePage> self(this);
    // Starts as an empty object, not as no value: an action without fields skips the form and must
    // still pass the check below, where no value means the form was cancelled.
    std::optional<JsonMap> body = JsonMap::object();
    if (!action.fields.empty()) {
        const DateTime now = _controller.clock().now();
        body = co_await askHotelAction(window(), action, now);
    }
    if (!self || !body) co_return;
    // The confirmation comes after the form, so the user agrees with the input already given; a
    // refusal ends here and nothing is sent.
    if (action.confirmation) {
        const bool confirmed = co_await confirmHotelAction(window(), action);
        if (!self || !confirmed) co_return;
    }
    co_await runAction(action, std::move(*body));
}

QCoro::Task<void> HotelWorkspacePage::runAction(const HotelWorkspaceAction& action, JsonMap body) {
    // One request at a time: a call made while another runs returns without sending or queueing
    // anything. The flag is set before the first wait, so two calls cannot both get past this
    // test.
    if (_busy) co_return;
    const QPointer<HotelWorkspacePage> self(this);
    _busy = true;
    // Only the error is cleared. The previous response stays with the panel during the request and
    // also when it fails.
    _error.reset();
    _lastAction = &action;
    // Copied before the body is moved into the request, because refreshCurrentSection sends it
    // again.
    _lastBody = body;
    // Rebuilding with the busy flag set disables the refresh, menu and primary buttons and passes
    // the busy state to the result panel.
    rebuild();
    try {
        std::string path = action.path;
        std::string permission = action.permissionCode;
        JsonMap answer = co_await _controller.hotel().requestHotelWorkspace(
            std::move(body), action.includeBoundary, std::move(path), std::move(permission), action.requireModule);
        if (!self) co_return;
        // The response is replaced only on success.
        _response = std::move(answer);
    } catch (const HotelDesktopException& error) {
        // The page may be gone after a failure just as after an answer, so each handler checks
        // before it stores its message.
        if (!self) co_return;
        _error = qt(error.message());
    } catch (const std::exception& error) {
        if (!self) co_return;
        _error = qt(hotel_rules::cleanError(error));
    }
    // Reached after success and after a caught failure alike; without it the page would refuse
    // further requests and tab changes.
    _busy = false;
    rebuild();
}

// --- Building -------------------------------------------------------------------------------------------------------

void HotelWorkspacePage::rebuild() {
    // The panel must leave the old chrome first, or it would be deleted together with it.
    _column->removeWidget(_result);
    _result->setParent(nullptr);
    // Old widgets are hidden at once but deleted later, because rebuild() is often reached from a
    // click on one of them, such as a tab, and the sender must live until its signal has returned.
    for (QWidget** slot : {&_access, &_chrome}) {
        if (*slot) {
            (*slot)->hide();
            (*slot)->deleteLater();
            *slot = nullptr;
        }
    }
    const bool hadFocus = hasFocus() || isAncestorOf(QApplication::focusWidget());
    HotelWorkspace& hotel = _controller.hotel();
    const HotelDesktopContext& context = hotel.desktopContext();
    const auto sections = visibleSections();
    const QPointer<HotelWorkspacePage> self(this);
    // The order picks the most basic obstacle first: local permission, then no server to connect
    // to, then a connection that has not been made, and last a server account without rights. The
    // two offline notices also need an empty section list, so an offline register that still has
    // permitted sections keeps its workspace.
    if (!hotel.canOpenHotelWorkspace()) {
        _access = new HotelAccessState(
            AppIcon::lock, "Hotel permission required",
            qt(hotel.hotelWorkspaceDisabledReason().value_or(
                "Give this local operator Hotel workspace access, then sign in again.")));
    } else if (!context.isOnline && !context.offlineReady && sections.empty() && !hotel.hasHotelServer()) {
        // A retry cannot connect to nothing: say where a server is set instead.
        _access = new HotelAccessState(AppIcon::cloudOff, "No hotel server for this register", kNoHotelServer);
    } else if (!context.isOnline && !context.offlineReady && sections.empty()) {
        _access = new HotelAccessState(
            AppIcon::cloudOff, "Hotel offline setup required",
            qt(context.failureReason.value_or("Connect once to hydrate this property before working offline.")),
            "Retry connection", [self] {
                // The notice is replaced by a rebuild while the connection is retried, so the
                // callback holds the page by a guarded pointer and nothing of the notice.
                if (self) (void)self->initialize();
            });
    } else if (sections.empty()) {
        _access = new HotelAccessState(
            AppIcon::manageAccounts, "No Hotel server permissions",
            "This desktop operator can open Hotel, but the linked server account has no Hotel permissions.");
    }
    // Leaves _chrome null and the result panel without a parent until a later rebuild can place it
    // again.
    if (_access) {
        _column->addWidget(_access, 1);
        return;
    }
    // An empty list has always produced a notice and returned by now, so the upper bound is at
    // least 0 and the index below is valid.
    _selected = std::clamp(_selected, 0, int(sections.size()) - 1);
    _chrome = new QWidget;
    auto* column = new QVBoxLayout(_chrome);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(buildSummary());
    // A disabled module adds a banner but hides nothing: tabs and actions stay, so that a
    // permitted user can reach the settings that enable it.
    if (!hotel.hotelModuleEnabled()) {
        auto* banner = new SyncBanner(
            "Hotel is disabled for this tenant",
            "Hotel records are preserved. An authorized user can enable the module in Hotel settings.",
            StatusTone::warning, AppIcon::warning);
        banner->setObjectName("hotel-disabled-banner");
        column->addWidget(banner);
    }
    column->addWidget(buildTabs(sections));
    auto* panel = new SurfaceBox([](const QWidget* w) {
        const AppSemanticColors& c = appColors(w);
        return BoxStyle{.fill = color(c.surfaceCard), .border = color(c.stroke), .radius = 6};
    });
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addWidget(buildActionBar(*sections[_selected]));
    inner->addWidget(new Divider);
    // Adding the panel to this layout also gives it a parent in the new chrome, so the widget tree
    // owns it again.
    inner->addWidget(_result, 1);
    column->addWidget(panel, 1);
    _column->addWidget(_chrome, 1);
    refreshResult();
    // The focused button or tab may just have been removed; the page takes the focus in its place
    // so that the shortcuts keep working.
    if (hadFocus) setFocus(Qt::OtherFocusReason);
}

void HotelWorkspacePage::refreshResult() {
    // The panel gets its whole state in one call and keeps no link to the page, so a change to any
    // of these four members shows after the next rebuild.
    _result->setState(
        {.busy = _busy, .error = _error, .response = _response, .lastAction = _lastAction});
}

QWidget* HotelWorkspacePage::buildSummary() {
    HotelWorkspace& hotel = _controller.hotel();
    const HotelDesktopContext& context = hotel.desktopContext();
    auto* summary = new QWidget;
    summary->setObjectName("hotel-workspace-summary");
    auto* layout = new AdaptiveRowLayout(680, 12, 8, summary);

    auto* main = new QWidget;
    auto* row = new QHBoxLayout(main);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(hotelTile(AppIcon::hotel, 44));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ElidedLabel(qt(_controller.activeHotelPropertyLabel()), TextRole::titleMedium);
    name->setRole(TextRole::titleMedium, 800);
    name->setObjectName("hotel-property-label");
    auto* line = new ElidedLabel("Front desk, rooms, stays, folios and property operations", TextRole::bodySmall);
    line->setColorToken(&AppSemanticColors::inkMuted);
    texts->addWidget(name);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    layout->setMain(main);

    auto* trailing = new QWidget;
    auto* badges = new QHBoxLayout(trailing);
    badges->setContentsMargins(0, 0, 0, 0);
    badges->setSpacing(6);
    auto addBadge = [&](const QString& label, StatusTone tone, const char* objectName) {
        auto* badge = new StatusBadge(label, tone);
        badge->setObjectName(objectName);
        badge->setAccessibleName(label);
        badges->addWidget(badge);
    };
    // Being online outranks being ready for offline work, so the second badge appears only without
    // a connection. Both other cases share the object name, as exactly one connection badge exists
    // at a time.
    if (context.isOnline) {
        addBadge("Online", StatusTone::success, "hotel-connection-badge");
    } else if (context.offlineReady) {
        addBadge("Offline ready", StatusTone::warning, "hotel-connection-badge");
    } else {
        addBadge("Offline", StatusTone::danger, "hotel-connection-badge");
    }
    // A count of zero shows no badge; 3 shows "3 pending sync".
    if (context.pendingMutationCount >= 1) {
        addBadge(QString::number(context.pendingMutationCount) + " pending sync", StatusTone::warning,
                 "hotel-pending-badge");
    }
    if (hotel.hotelModuleEnabled()) {
        addBadge("Enabled", StatusTone::info, "hotel-module-badge");
    } else {
        addBadge("Disabled", StatusTone::warning, "hotel-module-badge");
    }
    auto* refresh = new QToolButton;
    refresh->setObjectName("hotel-connection-refresh");
    refresh->setAutoRaise(true);
    setThemedIcon(refresh, AppIcon::refresh, 20);
    refresh->setToolTip("Refresh Hotel connection (Ctrl+R)");
    refresh->setAccessibleName("Refresh Hotel connection");
    refresh->setEnabled(!_busy);
    const QPointer<HotelWorkspacePage> self(this);
    connect(refresh, &QToolButton::clicked, this, [self] {
        // Goes through initialize(), so it renews the connection context first and then loads the
        // section, while the refresh button of the action bar only repeats the read.
        if (self && !self->_busy) (void)self->initialize();
    });
    badges->addWidget(refresh);
    layout->setTrailing(trailing);
    return summary;
}

QWidget* HotelWorkspacePage::buildTabs(const std::vector<const HotelWorkspaceSection*>& sections) {
    // The strip scrolls sideways when the tabs do not fit, and it is a little taller than a tab.
    QScrollArea* strip = plainScrollArea(nullptr, true);
    strip->setObjectName("hotel-section-tabs");
    strip->setFixedHeight(hotel_look::kTabHeight + 4);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* tabs = new QWidget;
    auto* row = new QHBoxLayout(tabs);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QPointer<HotelWorkspacePage> self(this);
    for (int i = 0; i < int(sections.size()); ++i) {
        const HotelWorkspaceSection& section = *sections[i];
        const QString shortcut = hotelShortcutText(i);
        auto* tab = hotel_look::sectionTab(qt(section.label), hotel_look::sectionIcon(section.id), i == _selected);
        tab->setObjectName(qt("hotel-tab-" + section.id));
        tab->setToolTip("Open " + qt(section.label) + " (" + shortcut + ")");
        tab->setAccessibleName(qt(section.label) + ", " + shortcut);
        // The index is taken by value and stays right for the life of the tab, because a rebuild
        // after a change of sections makes new tabs.
        connect(tab, &QPushButton::clicked, this, [self, i] {
            if (self) self->selectSection(i);
        });
        row->addWidget(tab);
    }
    row->addStretch(1);
    strip->setWidget(tabs);
    return strip;
}

QWidget* HotelWorkspacePage::buildActionBar(const HotelWorkspaceSection& section) {
    HotelWorkspace& hotel = _controller.hotel();
    // Everything below chooses from this list, so an action without permission is left out rather
    // than shown disabled.
    std::vector<const HotelWorkspaceAction*> allowed;
    for (const HotelWorkspaceAction& action : section.actions) {
        if (hotel.hotelAllows(action.permissionCode)) allowed.push_back(&action);
    }
    const auto first = [&](auto test) -> const HotelWorkspaceAction* {
        const auto it = std::find_if(allowed.begin(), allowed.end(), test);
        return it == allowed.end() ? nullptr : *it;
    };
    const HotelWorkspaceAction* read = first([](const auto* a) { return !a->mutating; });
    // The main button goes to the section's own create action, for section "rooms" the id
    // "rooms.create". Failing that it takes another write ending in ".create", then the first
    // write, and with no writes permitted the read itself. It stays null only when nothing is
    // permitted.
    const HotelWorkspaceAction* primary = first([&](const auto* a) { return a->id == section.id + ".create"; });
    if (!primary) primary = first([](const auto* a) { return a->mutating && text::endsWith(a->id, ".create"); });
    if (!primary) primary = first([](const auto* a) { return a->mutating; });
    if (!primary) primary = read;

    auto* bar = new QWidget;
    bar->setObjectName("hotel-action-bar");
    auto* layout = new AdaptiveRowLayout(720, 12, 8, bar);
    layout->setContentsMargins(12, 10, 12, 10);
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(hotelTile(hotel_look::sectionIcon(section.id), 36));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = new ElidedLabel(qt(section.label), TextRole::titleSmall);
    title->setRole(TextRole::titleSmall, 800);
    auto* description = new ElidedLabel(hotel_look::sectionDescription(section.id), TextRole::bodySmall);
    description->setColorToken(&AppSemanticColors::inkMuted);
    texts->addWidget(title);
    texts->addWidget(description);
    row->addLayout(texts, 1);
    layout->setMain(header);

    auto* controls = new QWidget;
    auto* buttons = new QHBoxLayout(controls);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    const QPointer<HotelWorkspacePage> self(this);
    // Builds the click handler for one action. It captures the catalogue pointer, not a widget,
    // and tests the busy flag at the click.
    const auto open = [self](const HotelWorkspaceAction* action) {
        return [self, action] {
            if (self && !self->_busy) (void)self->openAction(*action);
        };
    };
    // When the read is already the main button, a separate refresh button would offer the same
    // action twice.
    if (read && read != primary) {
        auto* refresh = new QToolButton;
        refresh->setObjectName("hotel-section-refresh");
        setThemedIcon(refresh, AppIcon::refresh, 18);
        refresh->setToolTip("Refresh " + qt(section.label) + " (Ctrl+R)");
        refresh->setAccessibleName("Refresh " + qt(section.label));
        refresh->setFixedSize(36, 36);
        refresh->setEnabled(!_busy);
        connect(refresh, &QToolButton::clicked, this, [self] {
            if (self) self->refreshCurrentSection();
        });
        buttons->addWidget(refresh);
    }
    std::vector<const HotelWorkspaceAction*> menu;
    // Whatever has no button of its own goes into the menu in catalogue order, further reads
    // included.
    for (const HotelWorkspaceAction* action : allowed) {
        if (action != primary && action != read) menu.push_back(action);
    }
    if (!menu.empty()) {
        auto* more = new QToolButton;
        more->setObjectName("hotel-more-actions");
        more->setText("More");
        more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setThemedIcon(more, AppIcon::menu, 18);
        more->setToolTip("More " + qt(section.label) + " actions");
        more->setAccessibleName("More " + qt(section.label) + " actions");
        more->setPopupMode(QToolButton::InstantPopup);
        more->setMinimumHeight(36);
        more->setEnabled(!_busy);
        // The menu is a child of its button, since setMenu does not take ownership; both go with
        // the old chrome at the next rebuild.
        auto* list = new QMenu(more);
        list->setAccessibleName("More " + qt(section.label) + " actions");
        for (const HotelWorkspaceAction* action : menu) {
            QAction* entry = list->addAction(qt(action->label));
            entry->setObjectName(qt("hotel-action-" + action->id));
            entry->setIcon(appIcon(hotel_look::actionIcon(*action), palette().color(QPalette::Text), 18));
            connect(entry, &QAction::triggered, this, open(action));
        }
        more->setMenu(list);
        buttons->addWidget(more);
    }
    if (primary) {
        auto* button = new QPushButton(qt(primary->label));
        button->setObjectName("hotel-primary-action");
        button->setAccessibleName(qt(primary->label));
        setButtonVariant(button, ButtonVariant::filled);
        setThemedIcon(button, primary == read ? AppIcon::refresh : hotel_look::actionIcon(*primary), 18,
                      [](const AppSemanticColors& c) { return onPrimary(c); });
        button->setMinimumHeight(36);
        button->setEnabled(!_busy);
        // A read in this place opens its form when it has fields, unlike the refresh button, which
        // runs the read without asking.
        connect(button, &QPushButton::clicked, this, open(primary));
        buttons->addWidget(button);
    }
    layout->setTrailing(controls);
    return bar;
}

}  // namespace pos
