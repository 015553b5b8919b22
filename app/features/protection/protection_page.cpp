/*
 * Shows backups, sync, recovery and support as tabs that follow the controller's state. A change
 * notification reaches rebuild, which refreshes the queue facts and then redraws: redraw reads one
 * set of inputs, compares it with the set last shown, marks the affected tabs stale and brings the
 * one on screen up to date, leaving the others to showTab. Queue facts may come from a worker, and
 * a generation number keeps a superseded read off the screen. The user's commands are coroutines
 * that wait on the controller, then check through a QPointer that the page still exists before
 * they touch it.
 */
#include "features/protection/protection_page.h"

#include <QApplication>
#include <QFileDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <tuple>
#include <memory>
#include <vector>

#include "config/app_config.h"
#include "core_domain/enums/staff_permission.h"
#include "core_domain/text.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/page_header.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/retire_widget.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/protection/duplicate_resolution_dialog.h"
#include "features/protection/protection_blocks.h"
#include "features/protection/protection_labels.h"
#include "features/protection/protection_page_parts.h"
#include "features/protection/protection_tab_inputs.h"
#include "features/protection/restore_backup_dialog.h"
#include "features/setup/settings/network_section.h"
#include "providers/demo_pos_controller.h"
#include "providers/duplicate_resolution/duplicate_resolution.h"
#include "providers/onboarding/online_setup_status.h"
#include "providers/onboarding/sync_commands.h"
#include "providers/protection/protection.h"
#include "providers/protection/support_bundles.h"
#include "providers/sign_in/sign_in.h"
#include "providers/snapshot_worker.h"

namespace pos {

ProtectionPage::ProtectionPage(DemoPosController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("protectionPage"));
    setAccessibleName(QStringLiteral("Backup & Sync"));
    _pickFolder = [](QWidget* owner, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, title, start);
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);
    _header = new PageHeader(QStringLiteral("Backup & Sync"), QStringLiteral("Backups, sync, recovery, and support."),
                             QStringLiteral("Safety"), this);
    column->addWidget(_header);
    _tabs = new QTabBar(this);
    _tabs->setObjectName(QStringLiteral("protectionTabs"));
    _tabs->setAccessibleName(QStringLiteral("Backup & Sync sections"));
    _tabs->setUsesScrollButtons(true);
    _tabs->setExpanding(false);
    _tabs->setDrawBase(false);
    const std::pair<QString, AppIcon> tabs[] = {{QStringLiteral("Backup & restore"), AppIcon::save},
                                                {QStringLiteral("Sync"), AppIcon::sync},
                                                {QStringLiteral("Recovery"), AppIcon::restart},
                                                {QStringLiteral("Support"), AppIcon::supportAgent}};
    for (const auto& [label, icon] : tabs) {
        // "&&": a single "&" would mark a keyboard mnemonic.
        const int index = _tabs->addTab(QString(label).replace(QStringLiteral("&"), QStringLiteral("&&")));
        _tabs->setTabIcon(index, appIcon(icon, color(appColors(this).primary), 18));
        _tabs->setTabToolTip(index, label);
    }
    column->addWidget(_tabs);
    _stack = new QStackedWidget(this);
    column->addWidget(_stack, 1);
    // Each tab is built when first shown; until then it holds an empty place.
    for (int index = 0; index < kTabCount; ++index) _stack->addWidget(new QWidget);
    // With every tab stale, the first rebuild builds the tab on screen, and showTab builds each
    // other one on its first visit.
    _stale.fill(true);
    // A single-shot timer of 0 ms fires once the event loop has worked through its waiting events,
    // so input and painting get a turn between two cards.
    _backupStep = new QTimer(this);
    _backupStep->setSingleShot(true);
    _backupStep->setInterval(0);
    connect(_backupStep, &QTimer::timeout, this, &ProtectionPage::buildBackupStep);
    // Connected only now: adding the first tab already makes the bar emit currentChanged, which
    // would reach showTab before the stack exists.
    connect(_tabs, &QTabBar::currentChanged, this, &ProtectionPage::showTab);
    connect(&controller, &DemoPosController::changed, this, &ProtectionPage::rebuild);
    rebuild();
}

// The worker is stopped and joined before the widgets go.
ProtectionPage::~ProtectionPage() { _queueWorker.reset(); }

int ProtectionPage::currentTab() const { return _tabs->currentIndex(); }

// The timer is active only while a further card waits for its turn; the step that builds the last
// card does not start it again.
bool ProtectionPage::isBuildingBackupTab() const { return _backupStep->isActive(); }

// The issue is recognised by wording alone: "Duplicate device found" in the status message, the
// error label or the diagnostic summary is enough. If those texts are reworded, the phrases here
// have to follow.
bool ProtectionPage::hasOnlineDuplicateIssue() const {
    const OnlineSetupStatus& status = _controller.onlineSetupStatus();
    const std::string joined = text::asciiLower(_controller.statusMessage() + " " + status.cloudSetupErrorLabel() + " " +
                                                status.cloudSetupDiagnosticSummary());
    for (const char* phrase : {"duplicate business", "duplicate device", "duplicate online"}) {
        if (joined.find(phrase) != std::string::npos) return true;
    }
    return false;
}

void ProtectionPage::rebuild() {
    if (_controller.isDisposed()) return;
    // The facts come first, because redraw takes whatever _queueFacts holds at that moment.
    refreshQueueFacts();
    redraw();
}

// Keeps _queueFacts in step with the store, reading a short queue on the spot and a long one on a
// worker. Without a change stamp nothing proves the held facts current, so each call reads again.
// The direct path does not redraw, since rebuild does that next; the worker's answers arrive later
// and redraw by themselves.
void ProtectionPage::refreshQueueFacts() {
    const ProtectionQueue& queue = _controller.supportBundles().queue();
    const std::optional<StoreChangeStamp> stamp = queue.changeStamp();
    // Nothing written since the facts held (or awaited) were read: they are current.
    if (stamp && stamp == _queueStamp && (_queueFacts || _queueWorker)) return;
    // A worker still reading reads an older moment: its answer is never shown. The figures on screen stay until the
    // new read replaces them, so a sale rung up while the page is open does not blank its queue areas.
    ++_generation;
    _queueWorker.reset();
    _queueReadFailed = false;
    _queueStamp = stamp;
    if (!queue.hasManyTasks()) {
        _queueFacts = queue.pageFacts();
        ++_queueVersion;
        return;
    }
    // Example: a read starts as generation 4 and a sale makes the next one 5; an answer still
    // carrying 4 then fails the comparison and changes nothing.
    const int generation = _generation;
    _queueWorker = queue.startPageFacts(
        this,
        [this, generation](ProtectionQueueFacts facts) -> std::function<void()> {
            // The outer function only packs the facts; the page's members are touched in the
            // function returned here, after the generation check.
            return [this, generation, facts = std::move(facts)]() mutable {
                if (generation != _generation) return;
                _queueWorker.reset();  // done: its thread has returned or is about to
                _queueFacts = std::move(facts);
                ++_queueVersion;
                redraw();
            };
        },
        [this, generation] {
            if (generation != _generation) return;
            _queueWorker.reset();
            _queueFacts.reset();  // figures that could not be brought up to date are not shown as current
            _queueStamp.reset();  // read again at the next notification
            _queueReadFailed = true;
            ++_queueVersion;
            redraw();
        });
}

void ProtectionPage::redraw() {
    if (_controller.isDisposed()) return;
    ProtectionTabInputs inputs = readInputs();
    // A reference into `inputs`, so it must not be used once takeInputs has been given them below.
    const ProtectionFacts& facts = inputs.facts;
    // The first match wins: a needed review outranks missing queue facts, and "Checking" stands
    // until they arrive even when the backup needs attention. "Protected" is reached only with the
    // facts present and no attention asked for.
    const auto [label, tone, icon] =
        facts.reviewAttention() ? std::tuple(QStringLiteral("Review needed"), StatusTone::warning, AppIcon::search)
        : !facts.queue          ? std::tuple(QStringLiteral("Checking"), StatusTone::info, AppIcon::sync)
        : (facts.queueAttention() || facts.backupAttention())
            ? std::tuple(QStringLiteral("Check status"), StatusTone::info, AppIcon::shield)
            : std::tuple(QStringLiteral("Protected"), StatusTone::success, AppIcon::shield);
    // The badge is kept and set: one made anew at each notification laid out and redrew the whole header.
    if (!_headerBadge) {
        _headerBadge = new StatusBadge(label, tone, icon, _header);
        _headerBadge->setObjectName(QStringLiteral("protectionHeaderBadge"));
        _header->setTrailing(_headerBadge);
    } else {
        _headerBadge->setLabel(label);
        _headerBadge->setTone(tone);
        _headerBadge->setIcon(icon);
    }
    // Nothing the tabs show changed: they stay as they are (a notification comes with each sale and sync pass).
    if (_shown && inputs == *_shown) return;
    takeInputs(std::move(inputs));
    // Only the tab on screen is built now; the others are built when next shown.
    const int index = std::max(0, _tabs->currentIndex());
    // The tab is still fresh when only the queue facts changed and it does not show them.
    if (!_stale[index]) return;
    // The Backup tab keeps the cards that show nothing new (a sale changes its counts and little else).
    if (index == 0 && updateBackupTab()) return;
    buildTab(index);
}

// Makes these inputs the ones shown and marks the tabs they outdate. When only queue facts differ,
// just the tabs flagged in kShowsQueueFacts become stale; the first inputs have nothing to compare
// with and mark every tab. Clearing a flag is left to buildTab and updateBackupTab, once the tab
// is up to date.
void ProtectionPage::takeInputs(ProtectionTabInputs inputs) {
    const bool onlyQueue = _shown && inputs.sameApartFromQueue(*_shown);
    _shown = std::move(inputs);
    for (int index = 0; index < kTabCount; ++index) {
        if (!onlyQueue || kShowsQueueFacts[index]) _stale[index] = true;
    }
}

ProtectionTabInputs ProtectionPage::readInputs() {
    return ProtectionTabInputs::read(_controller, _queueFacts ? &*_queueFacts : nullptr, _queueVersion,
                                     _queueReadFailed);
}

// Builds a stale tab before switching to it, so that outdated content or the empty place is not
// shown first. Once the controller is disposed it only switches. An index of -1, which a tab bar
// reports when it has no current tab, is ignored.
void ProtectionPage::showTab(int index) {
    if (index < 0 || index >= kTabCount) return;
    if (_stale[index] && !_controller.isDisposed()) {
        // Built from what is current: when that differs from what the other tabs show, they are stale too.
        if (ProtectionTabInputs inputs = readInputs(); !_shown || inputs != *_shown) takeInputs(std::move(inputs));
        if (_stale[index]) buildTab(index);
    }
    _stack->setCurrentIndex(index);
}

// Needs _shown to be set; redraw and showTab see to that through takeInputs.
void ProtectionPage::buildTab(int index) {
    const ProtectionFacts& facts = _shown->facts;
    // The tab is replaced in place: it keeps its scroll position and the focused control keeps the keyboard (found
    // again by its name in the rebuilt tab).
    QWidget* old = _stack->widget(index);
    // The empty place made in the constructor is no scroll area, so a failed cast means a first
    // build: there is no offset to keep, and the Backup tab is built in steps. Later builds make
    // all its cards at once, so the offset and the focused control have their content to return
    // to.
    const auto* scroll = qobject_cast<QScrollArea*>(old);
    const int offset = scroll ? scroll->verticalScrollBar()->value() : 0;
    QString focusedName;
    if (QWidget* focused = QApplication::focusWidget(); focused && old->isAncestorOf(focused)) {
        focusedName = focused->objectName();
    }
    QWidget* tab = index == 0   ? backupTab(facts, !scroll)
                   : index == 1 ? syncTab(facts)
                   : index == 2 ? recoveryTab(facts)
                                : supportTab(facts);
    // The new tab goes in before the old one leaves: the old one moves to index + 1, the screen
    // passes to the new one, and only then is the old one taken out. Removed first, it would make
    // the stack show a neighbour in between.
    _stack->insertWidget(index, tab);
    if (_stack->currentWidget() == old) _stack->setCurrentWidget(tab);
    _stack->removeWidget(old);
    old->hide();
    // removeWidget does not delete the widget. Deletion waits for the event loop, because a
    // rebuild can run inside a signal of a control in the old tab.
    old->deleteLater();
    _stale[index] = false;
    if (offset > 0) keepScrollOffset(tab, offset);
    restoreFocus(tab, focusedName);
}

// Gives the keyboard to the first control of that name that can take it now, passing over hidden
// and disabled ones. An empty name means that nothing inside had the focus or that the control was
// unnamed; the focus is then left alone.
void ProtectionPage::restoreFocus(QWidget* within, const QString& name) {
    if (name.isEmpty()) return;
    for (QWidget* candidate : within->findChildren<QWidget*>(name)) {
        if (candidate->isVisible() && candidate->isEnabled() && candidate->focusPolicy() != Qt::NoFocus) {
            candidate->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// The cards of the Backup tab from top to bottom: the part of the inputs each one shows, the
// function that builds it and, for the first, one that updates it in place. An entry's position is
// also its place in the layout and in _backupCards, so moving an entry moves the card.
// kBackupCardCount must match the list: a larger count would leave entries with null functions,
// which backupTab would call.
const std::array<ProtectionPage::BackupCard, ProtectionPage::kBackupCardCount> ProtectionPage::kBackupCards{{
    {&ProtectionTabInputs::backupPanelPart, &ProtectionPage::backupPanel, &ProtectionPage::updateBackupPanel},
    {&ProtectionTabInputs::quickActionsPart, &ProtectionPage::quickActions},
    {&ProtectionTabInputs::backupCheckPart, &ProtectionPage::backupCheckCard},
    {&ProtectionTabInputs::backupGridPart, &ProtectionPage::backupGrid},
    {&ProtectionTabInputs::autoConfigPart, &ProtectionPage::autoConfigPanel},
}};

// Starts the tab anew: a step still waiting for the former tab is stopped and the record of built
// cards is emptied, since those widgets belong to the tab being replaced. With `inSteps` only the
// first card is made here and buildBackupStep adds the others.
QWidget* ProtectionPage::backupTab(const ProtectionFacts& facts, bool inSteps) {
    _backupStep->stop();
    QScrollArea* tab = protectionTabScroll({}, _stack);
    auto* column = static_cast<QBoxLayout*>(tab->widget()->layout());
    for (int i = 0; i < kBackupCardCount; ++i) {
        BuiltCard& built = _backupCards[static_cast<std::size_t>(i)];
        built = {};
        if (inSteps && i > 0) continue;
        const BackupCard& card = kBackupCards[static_cast<std::size_t>(i)];
        // The part of the inputs is kept beside the widget; updateBackupTab compares it later to
        // see whether the card is out of date.
        built = {(this->*card.build)(facts, tab->widget()), ((*_shown).*card.shows)()};
        column->insertWidget(i, built.widget);
    }
    _backupTab = tab;
    if (inSteps) _backupStep->start();
    return tab;
}

// Reads _shown at its own turn, so a notification between two steps is already reflected in the
// next card. With the five cards listed, backupTab makes card 0 and the steps make 1 to 4. When
// the tab is gone or the controller is disposed, the chain ends because the timer is not started
// again.
void ProtectionPage::buildBackupStep() {
    if (!_backupTab || !_shown || _controller.isDisposed()) return;
    auto* column = static_cast<QBoxLayout*>(_backupTab->widget()->layout());
    // The cards are built in order, one a turn: the step builds the first one missing.
    int next = 0;
    while (next < kBackupCardCount && _backupCards[static_cast<std::size_t>(next)].widget) ++next;
    if (next == kBackupCardCount) return;
    const BackupCard& card = kBackupCards[static_cast<std::size_t>(next)];
    BuiltCard& built = _backupCards[static_cast<std::size_t>(next)];
    built = {(this->*card.build)(_shown->facts, _backupTab->widget()), ((*_shown).*card.shows)()};
    // The built cards form an unbroken run from 0, so `next` is also the right position in the
    // layout.
    column->insertWidget(next, built.widget);
    if (next + 1 < kBackupCardCount) _backupStep->start();
}

// Brings the tab up to date card by card; returns false while the tab has not been built, so that
// redraw builds it whole. A card whose part of the inputs is unchanged is not touched and keeps
// its focus.
bool ProtectionPage::updateBackupTab() {
    if (!_backupTab || _stack->widget(0) != _backupTab) return false;
    auto* column = static_cast<QBoxLayout*>(_backupTab->widget()->layout());
    for (std::size_t i = 0; i < _backupCards.size(); ++i) {
        BuiltCard& built = _backupCards[i];
        // A card still to be built is built from what is current.
        if (!built.widget) continue;
        const BackupCard& card = kBackupCards[i];
        ProtectionTabInputs part = ((*_shown).*card.shows)();
        if (part == built.shown) continue;
        // An updater may refuse by returning false; the card is then replaced like one that has no
        // updater.
        if (card.update && (this->*card.update)(*built.widget, _shown->facts)) {
            built.shown = std::move(part);
            continue;
        }
        QWidget* old = built.widget;
        QString focusedName;
        if (QWidget* focused = QApplication::focusWidget(); focused && old->isAncestorOf(focused)) {
            focusedName = focused->objectName();
        }
        QWidget* replacement = (this->*card.build)(_shown->facts, _backupTab->widget());
        // Inserted while the old card is still in the layout, because the old card's index gives
        // the place.
        column->insertWidget(column->indexOf(old), replacement);
        retireWidget(old);
        // A child added to a visible parent stays hidden until it is shown, and restoreFocus
        // passes over widgets that are not visible.
        replacement->show();
        built = {replacement, std::move(part)};
        restoreFocus(replacement, focusedName);
    }
    // Each card is now current or will be built from _shown in a later step, so the tab counts as
    // fresh even while steps remain.
    _stale[0] = false;
    return true;
}

void ProtectionPage::keepScrollOffset(QWidget* tab, int offset) {
    auto* scroll = qobject_cast<QScrollArea*>(tab);
    if (!scroll) return;
    // Sized now, the new content has its height at once; otherwise the offset waits for its first layout.
    scroll->resize(_stack->size());
    QScrollBar* bar = scroll->verticalScrollBar();
    // The bar limits this to its present range, and the connection below repeats it as the range
    // changes. With an offset of 600 and a maximum of 450, later 900, the bar goes to 450 and then
    // to 600.
    bar->setValue(offset);
    // The new content settles over several layout passes (wrapped texts take their height late): keep to the
    // offset at each until the user scrolls.
    auto pending = std::make_shared<QMetaObject::Connection>();
    *pending = connect(bar, &QScrollBar::rangeChanged, bar,
                       [bar, offset](int, int maximum) { bar->setValue(std::min(offset, maximum)); });
    // actionTriggered comes from slider actions such as the user's scrolling, not from setValue,
    // so the correction above does not end itself.
    connect(bar, &QScrollBar::actionTriggered, bar, [pending](int) { disconnect(*pending); });
}

// QCoro starts a task at once and lets it run on after the Task object is dropped, so nothing
// waits for the action here. The actions therefore have to guard against the page's deletion
// themselves.
void ProtectionPage::start(QCoro::Task<void> (ProtectionPage::*action)()) { (void)(this->*action)(); }

void ProtectionPage::showStatus(int durationMs) {
    // Earlier messages are cleared so that the newest result does not have to share the place with
    // them.
    SnackBar::clearAll(this);
    SnackBar::show(this, qs(_controller.statusMessage()), durationMs);
}

// Waits for a controller command, then shows the controller's status message. The command has
// already begun when it is passed in. After the wait only `self` may be used: the page can have
// been deleted in the meantime, and a hidden page shows no message.
QCoro::Task<void> ProtectionPage::afterCommand(QCoro::Task<void> command, int durationMs) {
    const QPointer<ProtectionPage> self(this);
    co_await std::move(command);
    if (!self || !self->isVisible()) co_return;
    self->showStatus(durationMs);
}

// Like the short commands below, this is no coroutine itself: it begins the controller's command
// and returns the task of afterCommand, which holds the guard for the page.
QCoro::Task<void> ProtectionPage::runBackup() {
    return afterCommand(_controller.protection().runOperationalProtectionBackupNow(), kBackupSnackMs);
}

QCoro::Task<void> ProtectionPage::uploadBackupToCloud() {
    return afterCommand(_controller.protection().online().uploadLatestBackupToCloud(), kUploadSnackMs);
}

QCoro::Task<void> ProtectionPage::retrySync() {
    return afterCommand(_controller.syncCommands().retrySyncProtectionNow(), kSyncSnackMs);
}

QCoro::Task<void> ProtectionPage::adoptAndRetryRestoredSync() {
    return afterCommand(_controller.syncCommands().repairAndAdoptRestoredSyncTasks(), kAdoptSnackMs);
}

QCoro::Task<void> ProtectionPage::repairCloudSetup() {
    return afterCommand(_controller.syncCommands().repairCloudSetupNow(), kCloudSetupSnackMs);
}

QCoro::Task<void> ProtectionPage::completeCloudSetup() {
    return afterCommand(_controller.syncCommands().completeCloudSetupNow(), kCloudSetupSnackMs);
}

QCoro::Task<void> ProtectionPage::exportSupportBundle() {
    const QPointer<ProtectionPage> self(this);
    // `cancel` has the value of QDialog::Rejected, so a dialog that is simply rejected reads as
    // cancel.
    enum Choice { cancel = 0, choose = 1, documents = 2 };
    auto* text = new ElidedLabel(QStringLiteral("Save the support bundle in Documents, or choose another folder."),
                                 TextRole::bodyMedium);
    text->setMaxLines(3);
    // The buttons are made before the dialog they close, so they hold a reference to this pointer,
    // which is filled in below. It lives in the coroutine's frame and so lasts through the wait
    // for the answer.
    QPointer<AppAdaptiveDialog> dialog;
    auto* cancelButton = protectionButton(QStringLiteral("Cancel"), QStringLiteral("exportCancel"), ButtonVariant::text,
                                          AppIcon::none, [&dialog] { if (dialog) dialog->done(cancel); }, true);
    auto* chooseButton = protectionButton(QStringLiteral("Choose folder"), QStringLiteral("exportChooseFolder"),
                                          ButtonVariant::outlined, AppIcon::fileOpen,
                                          [&dialog] { if (dialog) dialog->done(choose); }, true);
    auto* documentsButton = protectionButton(QStringLiteral("Save to Documents"), QStringLiteral("exportToDocuments"),
                                             ButtonVariant::filled, AppIcon::save,
                                             [&dialog] { if (dialog) dialog->done(documents); }, true);
    dialog = new AppAdaptiveDialog(this, {.title = QStringLiteral("Export support bundle"),
                                          .content = text,
                                          .actions = {cancelButton, chooseButton, documentsButton},
                                          .semanticLabel = QStringLiteral("Export support bundle"),
                                          .icon = AppIcon::receipt,
                                          .maxWidth = 560});
    dialog->setObjectName(QStringLiteral("exportSupportBundleDialog"));
    QCoro::Task<int> asked = awaitDialog(dialog);
    const int answer = co_await std::move(asked);
    if (!self || answer == cancel) co_return;
    std::string folder = self->_controller.config().documentsBackupDirectory();
    if (answer == choose) {
        std::error_code ec;
        // Created so that the picker has a folder to start in. A failure only fills `ec`, and the
        // picker is opened all the same.
        std::filesystem::create_directories(folder, ec);
        const QString picked =
            self->_pickFolder(self, QStringLiteral("Choose support bundle folder"), QString::fromStdString(folder));
        // The system picker runs its own event loop, in which the page can go away, so the pointer
        // is checked again. An empty path means that no folder was picked, and nothing is
        // exported.
        if (!self || picked.trimmed().isEmpty()) co_return;
        folder = picked.trimmed().toStdString();
    }
    QCoro::Task<void> exported = self->_controller.supportBundles().exportSupportBundle(folder);
    co_await std::move(exported);
    if (!self || !self->isVisible()) co_return;
    self->showStatus(kExportSnackMs);
}

// Sends nothing until the question is confirmed. showResolveOnlineDuplicate comes through here as
// well, so choosing support there still asks this question.
QCoro::Task<void> ProtectionPage::sendSupportBundle() {
    const QPointer<ProtectionPage> self(this);
    QCoro::Task<bool> asked = askAppConfirmation(
        this,
        {.title = QStringLiteral("Send support bundle?"),
         .message = QStringLiteral(
             "This uploads a support bundle with this shop's customers, sales and audit trail (passwords and tokens "
             "removed) to the configured support endpoint. Do this only when a manager approves remote "
             "troubleshooting."),
         .icon = AppIcon::supportAgent,
         .confirmLabel = QStringLiteral("Send to support"),
         .confirmIcon = AppIcon::cloudUpload,
         .tone = StatusTone::warning,
         .maxWidth = 560},
        QStringLiteral("sendSupportBundleQuestion"));
    const bool confirmed = co_await std::move(asked);
    if (!self || !confirmed) co_return;
    QCoro::Task<void> sent = self->_controller.supportBundles().sendSupportBundleToSupport();
    co_await std::move(sent);
    if (!self || !self->isVisible()) co_return;
    self->showStatus(kSendSnackMs);
}

QCoro::Task<void> ProtectionPage::showRestoreBackupDialog() {
    const QPointer<ProtectionPage> self(this);
    DemoPosController& controller = _controller;
    QCoro::Task<void> listed = controller.protection().restoreOptions().refreshBackupRestoreOptions();
    co_await std::move(listed);
    if (!self || !self->isVisible()) co_return;
    // Read after the wait, so it holds for whoever is signed in when the dialog would open.
    // Without the permission the status message is shown in place of the dialog.
    if (!controller.signIn().canManageBackupRecovery()) {
        self->showStatus(SnackBar::kDefaultDurationMs);
        co_return;
    }
    QCoro::Task<RestoreDialogAnswer> chosen = awaitDialogAnswer(new RestoreBackupDialog(self, controller));
    const RestoreDialogAnswer answer = co_await std::move(chosen);
    if (!self) co_return;
    if (answer.kind == RestoreDialogAnswer::Kind::uploadLatest) {
        // uploadBackupToCloud shows the status message itself, so nothing follows it here.
        QCoro::Task<void> upload = self->uploadBackupToCloud();
        co_await std::move(upload);
        co_return;
    }
    // Any other answer ends here, as does a restore without a candidate, because the candidate is
    // dereferenced in the next step.
    if (answer.kind != RestoreDialogAnswer::Kind::restore || !answer.candidate) co_return;
    QCoro::Task<void> restored = controller.protection().restoreFlow().restoreBackupCandidate(*answer.candidate, answer.mode);
    co_await std::move(restored);
    if (!self || !self->isVisible()) co_return;
    self->showStatus(RestoreBackupDialog::snackDurationMs(answer.mode));
}

QCoro::Task<void> ProtectionPage::showResolveOnlineDuplicate() {
    const QPointer<ProtectionPage> self(this);
    QCoro::Task<int> asked = awaitDialog(createDuplicateResolutionDialog(this, _controller));
    const int choice = co_await std::move(asked);
    if (!self) co_return;
    // Each choice starts after the dialog closed; its outcome reaches the user through the status message.
    DuplicateResolution& resolution = self->_controller.duplicateResolution();
    switch (choice) {
        case duplicateSendToSupport: {
            QCoro::Task<void> sent = self->sendSupportBundle();
            co_await std::move(sent);
            break;
        }
        case duplicateContinueOffline:
            resolution.continueOfflineWithDuplicate();
            break;
        case duplicateLinkExisting: {
            QCoro::Task<void> linking = resolution.linkExistingOnlineDuplicate();
            co_await std::move(linking);
            break;
        }
        case duplicateMerge: {
            QCoro::Task<void> merging = resolution.mergeOnlineDuplicate();
            co_await std::move(merging);
            break;
        }
        case duplicateCreateNew: {
            QCoro::Task<void> creating = resolution.createNewOnlineIdentityForDuplicate();
            co_await std::move(creating);
            break;
        }
        // A result that is none of the choices, such as that of a dismissed dialog, changes
        // nothing.
        default:
            break;
    }
}

QCoro::Task<void> ProtectionPage::importLanPairing() {
    const QPointer<ProtectionPage> self(this);
    QCoro::Task<int> asked = awaitDialog(new LanImportPairingDialog(_controller, this));
    const int result = co_await std::move(asked);
    // Only an accepted pairing is followed by the status message; after a rejected dialog the page
    // shows none.
    if (!self || result != QDialog::Accepted || !self->isVisible()) co_return;
    self->showStatus(kSyncSnackMs);
}

}  // namespace pos
