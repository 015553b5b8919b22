/*
 * Builds the cards that report backup, sync, online setup and stock conflict state. The builder
 * functions read a snapshot or the controller, pick one tone from it, and carry that tone into
 * badges, banners and chips, so the order of the tone tests decides how alarming a card looks. The
 * panel can be kept between refreshes: sameLookApartFromCounts tells whether two snapshots differ
 * in more than their numbers, and if they don't, showWaitingCounts rewrites the numbers in place.
 * That update finds its widgets by object name, so the names set during building are part of the
 * contract. Wording and layout pieces come from the protection helpers.
 */
#include "features/protection/protection_status_cards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <tuple>

#include "config/app_config.h"
#include "design_system/components/expandable_section.h"
#include "design_system/components/info_row.h"
#include "design_system/components/section_card.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/protection/protection_blocks.h"
#include "features/protection/protection_labels.h"
#include "features/protection/sync_queue_preview.h"
#include "providers/connectivity/connectivity.h"
#include "providers/demo_pos_controller.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "providers/onboarding/online_setup_status.h"

namespace pos {

namespace {

using namespace protection_text;


// Returns a closure instead of a finished style, so the palette is looked up from the widget's
// theme whenever the box asks for its style. The tone is captured by value because the closure
// outlives this call.
SurfaceBox::StyleSource toneBox(StatusTone tone) {
    return [tone](const QWidget* self) {
        const StatusPalette palette = StatusPalette::fromTheme(self, tone);
        BoxStyle style;
        style.fill = QColor::fromRgb(palette.background);
        style.border = QColor::fromRgb(palette.border);
        style.radius = 8;
        return style;
    };
}

// These two object names are lookup keys for showWaitingCounts. If the names set while building
// and the names searched for drift apart, the in-place update finds nothing and returns without
// changing the numbers.
const QString kWaitingChip = QStringLiteral("protectionWaitingChip");
const QString kChipValue = QStringLiteral("protectionChipValue");

// Shared by the chip builder and showWaitingCounts so that the accessible name keeps the same form
// after an update, for example "USB: Ready".
QString chipName(const QString& label, const QString& value) { return label + QStringLiteral(": ") + value; }

// Both numbers are printed even at zero: 3 waiting and 0 failed give "3 waiting • 0 failed". The
// first build and the later update both take their text from here.
QString waitingCounts(const ProtectionPanelInputs& in) {
    return QStringLiteral("%1 waiting • %2 failed").arg(in.waitingCount).arg(in.failedCount);
}

// A chip at least 150 px wide: icon, then the label in small type over the value in bold.
QWidget* protectionChip(const QString& label, const QString& value, StatusTone tone, AppIcon icon, QWidget* parent) {
    auto* chip = new SurfaceBox(toneBox(tone), parent);
    chip->setMinimumWidth(150);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 6, 10, 6);
    row->setSpacing(6);
    row->addWidget(protectionIconTile(icon, tone, chip), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    auto* caption = new ElidedLabel(label, TextRole::labelSmall, chip);
    auto* shown = new ElidedLabel(value, TextRole::labelLarge, chip);
    for (ElidedLabel* part : {caption, shown}) {
        // Caption and value take the foreground of the same palette that fills the box, so the
        // text colour stays matched to the background for a given tone.
        part->setColorSource([tone](const QWidget* self) {
            return QColor::fromRgb(StatusPalette::fromTheme(self, tone).foreground);
        });
        text->addWidget(part);
    }
    // The value label has the same name in each chip, so a search for it has to start from one
    // particular chip and not from the whole panel.
    shown->setObjectName(kChipValue);
    row->addLayout(text, 1);
    chip->setAccessibleName(chipName(label, value));
    chip->setObjectName(QStringLiteral("protectionChip"));
    return chip;
}

// Shows one message in a toned box. With selectable set, a plain QLabel wraps the whole text and
// maxLines is ignored; otherwise an ElidedLabel limits it to maxLines. The box carries the full
// text as its accessible name in both cases.
QWidget* tintedMessage(const QString& text, int maxLines, StatusTone tone, QWidget* parent, bool selectable = false) {
    auto* box = new SurfaceBox(toneBox(tone), parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 8, 10, 8);
    if (selectable) {
        auto* label = new QLabel(text, box);
        label->setWordWrap(true);
        // Both flags are needed for the text to be selected and copied with the mouse as well as
        // from the keyboard.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setAccessibleName(text);
        column->addWidget(label);
    } else {
        auto* label = new ElidedLabel(text, TextRole::bodyMedium, box);
        label->setMaxLines(maxLines);
        column->addWidget(label);
    }
    box->setAccessibleName(text);
    return box;
}

}  // namespace

// Builds the whole panel from one snapshot. The tones and the two flags are worked out first,
// because badge, banner and chips all draw on them and must tell the same story.
SectionCard* backupSyncProtectionPanel(const ProtectionPanelInputs& in, QWidget* parent) {
    // While the register is still waiting for its connection, the online label is not judged at
    // all: even a label that syncTone would rate as danger is shown as info, and so cannot raise
    // the check flag below.
    const StatusTone onlineTone = in.waitingForConnection ? StatusTone::info : syncTone(in.onlineLabel);
    const StatusTone waitTone = in.waitingForConnection ? StatusTone::info : StatusTone::warning;
    const bool waiting = in.waitingCount >= 1 || in.failedCount >= 1;
    // A failed entry or a danger tone on either backup or on the online state asks for a check.
    // This flag is tested before waiting, so with 1 failed and 5 waiting both flags are true and
    // the panel says "Check now". Once check is false there are no failures, and waiting then
    // means unsent work alone.
    const bool check = in.failedCount > 0 || backupTone(in.localBackupLabel) == StatusTone::danger ||
                       backupTone(in.usbLabel) == StatusTone::danger || onlineTone == StatusTone::danger;

    auto* card = new SectionCard(nullptr, parent);
    card->setObjectName(QStringLiteral("backupSyncProtectionPanel"));
    card->setCompact(true);
    card->setTitle(QStringLiteral("Backup & Sync check"));
    card->setSubtitle(QStringLiteral("Backup and sync at a glance."));
    card->setAccessibleName(QStringLiteral("Backup & Sync check"));
    StatusBadge* badge = check     ? new StatusBadge(QStringLiteral("Check now"), StatusTone::danger, AppIcon::warning)
                         : waiting ? new StatusBadge(QStringLiteral("Waiting"), waitTone, AppIcon::shield)
                                   : new StatusBadge(QStringLiteral("Ready"), StatusTone::success, AppIcon::shield);
    badge->setObjectName(QStringLiteral("protectionPanelBadge"));
    card->setTrailing(badge);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Follows the same check, waiting, ready order as the badge; changing one without the other
    // would let them contradict each other. The check banner uses the warning tone although the
    // badge beside it is danger.
    SyncBanner* banner =
        check ? new SyncBanner(QStringLiteral("Check backups"),
                               QStringLiteral("Run backup, then retry sync. Ask support only if the warning remains."),
                               StatusTone::warning, AppIcon::manageAccounts)
        : waiting ? new SyncBanner(QStringLiteral("Saved locally"),
                                   in.waitingForConnection
                                       ? QStringLiteral("Sales can continue. ") + connectRegisterHint(in.canOpenSettings)
                                       : QStringLiteral("Sales can continue. Reconnect and sync when ready."),
                                   StatusTone::info, AppIcon::shield)
                  : new SyncBanner(QStringLiteral("Ready"), QStringLiteral("Backups and sync look ready."),
                                   StatusTone::success, AppIcon::shield);
    column->addWidget(banner);

    QWidget* chips = wrappingRow(4, body);
    // Failures outrank waiting work here too: 1 failed and 5 waiting is danger, 0 failed and 5
    // waiting takes waitTone, and 0 and 0 is success.
    const StatusTone waitingTone = in.failedCount >= 1    ? StatusTone::danger
                                   : in.waitingCount >= 1 ? waitTone
                                                          : StatusTone::success;
    // Lower-casing makes the comparison ignore case, but the whole word must match: "Synced" gets
    // the done icon, while a longer phrase containing it falls through to the sync icon. The icon
    // does not look at waitingForConnection, unlike the tone.
    const QString onlineLower = qs(in.onlineLabel).toLower();
    const AppIcon onlineIcon = onlineLower == QStringLiteral("synced")   ? AppIcon::cloudDone
                               : onlineLower == QStringLiteral("failed") ? AppIcon::cloudOff
                                                                         : AppIcon::sync;
    // The position in this array matters, since the waiting chip is picked out as element 3 just
    // below. A chip inserted before it would receive the wrong name, and count updates would then
    // overwrite that chip's value.
    QWidget* const made[] = {
        protectionChip(QStringLiteral("Local backup"), qs(in.localBackupLabel), backupTone(in.localBackupLabel),
                       AppIcon::fileOpen, chips),
        protectionChip(QStringLiteral("USB"), qs(in.usbLabel), backupTone(in.usbLabel), AppIcon::usb, chips),
        protectionChip(QStringLiteral("Online"), qs(in.onlineLabel), onlineTone, onlineIcon, chips),
        protectionChip(QStringLiteral("Waiting"), waitingCounts(in), waitingTone,
                       in.failedCount == 0 ? AppIcon::cloudQueue : AppIcon::sync, chips)};
    // Replaces the general "protectionChip" name given by the builder, so that showWaitingCounts
    // can tell this chip from the other three.
    made[3]->setObjectName(kWaitingChip);
    for (QWidget* chip : made) chips->layout()->addWidget(chip);
    column->addWidget(chips);

    auto* saved = new ElidedLabel(QStringLiteral("Last saved: %1.").arg(qs(in.lastSavedLabel)), TextRole::bodyMedium, body);
    saved->setMaxLines(2);
    saved->setObjectName(QStringLiteral("protectionLastSaved"));
    column->addWidget(saved);
    // The raw status message is passed through customerSafeMessage first, and the box is left out
    // when that yields nothing. Text that does come through is limited to three lines.
    if (const auto message = customerSafeMessage(in.statusMessage)) {
        QWidget* box = tintedMessage(qs(*message), 3, StatusTone::info, body);
        box->setObjectName(QStringLiteral("protectionStatusMessage"));
        column->addWidget(box);
    }

    QWidget* buttons = wrappingRow(8, body);
    QLayout* row = buttons->layout();
    // Backup needs permission as well as an idle controller, so it can be disabled while "Sync
    // now" beside it stays enabled. The remaining buttons of this row are gated by busy alone.
    row->addWidget(protectionButton(QStringLiteral("Backup now"), QStringLiteral("cashier-run-backup-now"),
                                    ButtonVariant::filled, AppIcon::save, in.backUpNow, !in.busy && in.canBackUp));
    row->addWidget(protectionButton(QStringLiteral("Sync now"), QStringLiteral("cashier-retry-sync-now"),
                                    ButtonVariant::outlined, AppIcon::sync, in.syncNow, !in.busy));
    // Without the right to run the setup these two buttons are absent, not disabled. The flag
    // therefore changes the set of widgets, which is why sameLookApartFromCounts compares it.
    if (in.canRunCloudSetup) {
        row->addWidget(protectionButton(QStringLiteral("Finish online setup"), QStringLiteral("complete-cloud-setup-now"),
                                        ButtonVariant::outlined, AppIcon::cloudDone, in.finishOnlineSetup, !in.busy));
        row->addWidget(protectionButton(QStringLiteral("Fix online setup"), QStringLiteral("repair-cloud-setup-now"),
                                        ButtonVariant::outlined, AppIcon::tune, in.fixOnlineSetup, !in.busy));
    }
    if (in.duplicateIssue) {
        row->addWidget(protectionButton(QStringLiteral("Resolve duplicate"), QStringLiteral("resolve-online-duplicate-now"),
                                        ButtonVariant::outlined, AppIcon::swapHorizontal, in.resolveDuplicate, !in.busy));
    }
    column->addWidget(buttons);
    card->setChild(body);
    return card;
}

// Returns true when a panel built from one snapshot also fits the other, apart from the digits in
// the waiting chip. Going from 3 to 5 waiting is the same look; going from 0 to 1 is not, because
// tone, badge and banner change. A new input that affects what is drawn must join this comparison,
// or a kept panel will go on showing the old state.
bool sameLookApartFromCounts(const ProtectionPanelInputs& a, const ProtectionPanelInputs& b) {
    // The counts choose the tones, icons and banner only by whether there are any.
    const auto look = [](const ProtectionPanelInputs& in) {
        // std::tie yields a tuple of references, so the labels are compared without being copied.
        // The references point into a and b, which both outlive the comparison.
        return std::tie(in.busy, in.localBackupLabel, in.usbLabel, in.onlineLabel, in.waitingForConnection,
                        in.canOpenSettings, in.lastSavedLabel, in.statusMessage, in.canBackUp, in.canRunCloudSetup,
                        in.duplicateIssue);
    };
    return look(a) == look(b) && (a.waitingCount >= 1) == (b.waitingCount >= 1) &&
           (a.failedCount >= 1) == (b.failedCount >= 1);
}

// Rewrites the count text of an existing panel and leaves tones, icons, badge and banner as they
// were built. It is therefore correct only after sameLookApartFromCounts has returned true for the
// old and new snapshots; otherwise the panel must be built again.
void showWaitingCounts(SectionCard& panel, const ProtectionPanelInputs& in) {
    auto* chip = panel.findChild<QWidget*>(kWaitingChip);
    // Searches below the waiting chip, because the other chips hold a value label of the same
    // name. A panel without the chip gives null here and is left untouched.
    auto* value = chip ? chip->findChild<ElidedLabel*>(kChipValue) : nullptr;
    if (!value) return;
    const QString counts = waitingCounts(in);
    value->setText(counts);
    // The accessible name repeats the counts, so it has to be renewed together with the visible
    // text or a screen reader would announce the old numbers.
    chip->setAccessibleName(chipName(QStringLiteral("Waiting"), counts));
}

// Ends a longer message: "it" refers to saved work that the caller has already mentioned. The
// place named in brackets depends on whether this user can open Settings, so that the hint leads
// to a page within reach.
QString connectRegisterHint(bool canOpenSettings) {
    return QStringLiteral("To send it, finish online setup, or pair this register with the shop's Main register (%1).")
        .arg(canOpenSettings ? QStringLiteral("Settings, Network")
                             : QStringLiteral("Backup & Sync, Sync tab, \"Main register pairing\""));
}

// Title and message are chosen by two functions that run the same tests in the same order, so a
// new case has to be added to both. With 0 failed, no issues and 4 pending, the title is "Saved on
// this PC" while waiting for a connection and "Work waiting" otherwise.
QString managerSyncBannerTitle(const SyncOverview& overview, const QueueReconciliationReport& report,
                               const SyncCheckWording& wording) {
    if (overview.failedSyncCount == 0 && !report.hasIssues()) {
        if (overview.pendingSyncCount == 0) return QStringLiteral("Sync ready");
        return wording.waitingForConnection ? QStringLiteral("Saved on this PC") : QStringLiteral("Work waiting");
    }
    // Queue issues switch off this milder title: when the report has any, the cause is more than
    // an unreachable Main register and the general review wording is used.
    if (wording.failedOnlyReachingMainRegister && !report.hasIssues()) return QStringLiteral("Main register not reached");
    return QStringLiteral("Review sync");
}

// Whether work is waiting is decided by overview.pendingSyncCount, but the number printed is the
// caller's waiting figure, taken from the queue report. That figure also includes entries being
// sent, so the two may differ.
QString managerSyncBannerMessage(const SyncOverview& overview, const QueueReconciliationReport& report,
                                 std::int64_t waiting, const SyncCheckWording& wording) {
    if (overview.failedSyncCount == 0 && !report.hasIssues()) {
        if (overview.pendingSyncCount == 0) return QStringLiteral("No failed work is visible.");
        if (wording.waitingForConnection) {
            // The number is filled in before the hint is appended, since the member call binds
            // tighter than the plus. The placeholder replacement therefore does not touch the
            // hint's text.
            return QStringLiteral("%1 change(s) are saved on this PC; this register is not connected yet. ").arg(waiting) +
                   connectRegisterHint(wording.canOpenSettings);
        }
        return QStringLiteral("%1 saved change(s) will send when the network is back.").arg(waiting);
    }
    if (wording.failedOnlyReachingMainRegister && !report.hasIssues()) {
        return QStringLiteral("%1 change(s) could not reach the Main register and %2 wait. Keep selling: this register "
                              "tries again by itself, or use Retry sync once the network is back.")
            .arg(overview.failedSyncCount)
            .arg(waiting);
    }
    return QStringLiteral("%1 failed and %2 waiting. Keep selling, retry sync, then send files if it remains.")
        .arg(overview.failedSyncCount)
        .arg(waiting);
}

// Lists the kinds of issue that are present, in a fixed order, and skips those at zero: 2 sequence
// gaps and 1 entity conflict give "2 missing, 1 review".
QString reconciliationSummary(const QueueReconciliationReport& report) {
    if (!report.hasIssues()) return QStringLiteral("Clear");
    QStringList parts;
    if (report.sequenceGapCount > 0) parts << QStringLiteral("%1 missing").arg(report.sequenceGapCount);
    if (!report.entityConflicts.empty()) parts << QStringLiteral("%1 review").arg(report.entityConflicts.size());
    if (!report.boundaryViolations.empty()) parts << QStringLiteral("%1 warning").arg(report.boundaryViolations.size());
    return parts.join(QStringLiteral(", "));
}

// Gives the label and tone for the overall state. Queued work on a register that is not connected
// yet is expected, so it gets a calm info label with the count, for example "3 change(s) waiting".
// Any queue issue cancels that exception and the normal tones apply.
SyncPostureLook syncPostureLook(const SyncOverview& overview, bool hasIssues, bool waitingForConnection) {
    const SyncPosture posture = overview.posture();
    if (waitingForConnection && posture == SyncPosture::queued && !hasIssues) {
        return {QStringLiteral("%1 change(s) waiting").arg(overview.pendingSyncCount), StatusTone::info};
    }
    // Recovery is tested first, so it stays danger whether or not there are issues. Issues alone
    // raise an otherwise settled state from success to warning.
    const StatusTone tone = posture == SyncPosture::needsRecovery         ? StatusTone::danger
                            : posture == SyncPosture::queued || hasIssues ? StatusTone::warning
                                                                          : StatusTone::success;
    return {qs(overview.statusLabel()), tone};
}

// A null read means there is no queue report to show. The card then carries its heading, the retry
// button and a placeholder, and the figures in overview are not displayed.
SectionCard* managerSyncStatusCard(const SyncOverview& overview, const QueueReconciliationReport* read, bool busy,
                                   const SyncCheckWording& wording, std::function<void()> retry, QWidget* parent) {
    auto* card = new SectionCard(nullptr, parent);
    card->setObjectName(QStringLiteral("managerSyncStatusCard"));
    card->setTitle(QStringLiteral("Sync check"));
    card->setSubtitle(QStringLiteral("Saved work and retry status."));
    card->setAccessibleName(QStringLiteral("Sync check"));
    // Set before the null check so that retry is offered in both forms of the card. The callback
    // is moved out here and must not be used further down.
    card->setTrailing(protectionButton(QStringLiteral("Retry sync"), QStringLiteral("manager-retry-sync"),
                                       ButtonVariant::outlined, AppIcon::sync, std::move(retry), !busy));
    if (!read) {
        card->setChild(syncQueueReading(wording.queueReadFailed));
        return card;
    }
    const QueueReconciliationReport& report = *read;
    const SyncPosture posture = overview.posture();
    const SyncPostureLook look = syncPostureLook(overview, report.hasIssues(), wording.waitingForConnection);
    const StatusTone tone = look.tone;
    // The posture is tested before the issues, so queued work with issues keeps the queue icon and
    // shows the issues through its warning tone. The list icon appears when issues are all there
    // is to report.
    const AppIcon icon = posture == SyncPosture::needsRecovery ? AppIcon::warning
                         : posture == SyncPosture::queued      ? AppIcon::cloudQueue
                         : report.hasIssues()                  ? AppIcon::list
                                                               : AppIcon::cloudDone;
    // Entries being sent have not arrived yet and still count as waiting: 4 pending and 1 syncing
    // show as 5.
    const std::int64_t waiting = report.pendingCount + report.syncingCount;

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* banner = new SyncBanner(managerSyncBannerTitle(overview, report, wording),
                                  managerSyncBannerMessage(overview, report, waiting, wording),
                                  tone, icon);
    banner->setObjectName(QStringLiteral("managerSyncBanner"));
    column->addWidget(banner);
    QWidget* badges = wrappingRow(8, body);
    badges->layout()->addWidget(new StatusBadge(look.label, tone, icon));
    // The text comes from the overview's network label, but the icon is derived from the counts:
    // one waiting or failed entry is enough for the cloud-off icon.
    badges->layout()->addWidget(new StatusBadge(qs(overview.networkLabel()), tone,
                                                waiting == 0 && overview.failedSyncCount == 0 ? AppIcon::cloudDone
                                                                                              : AppIcon::cloudOff));
    // This badge judges the queue report alone and has its own tone, so it can read "Sync clear"
    // in green beside a danger or warning badge.
    badges->layout()->addWidget(report.hasIssues()
                                    ? new StatusBadge(QStringLiteral("Sync needs review"), StatusTone::warning, AppIcon::list)
                                    : new StatusBadge(QStringLiteral("Sync clear"), StatusTone::success, AppIcon::checkCircle));
    column->addWidget(badges);
    column->addWidget(diagnosticsRows({{QStringLiteral("Waiting"), QString::number(waiting)},
                                       {QStringLiteral("Failed"), QString::number(overview.failedSyncCount)},
                                       {QStringLiteral("Last sent"), qs(overview.lastSyncLabel)},
                                       {QStringLiteral("Repair status"), reconciliationSummary(report)}},
                                      body));
    card->setChild(body);
    return card;
}

SectionCard* cloudSetupDiagnosticsCard(DemoPosController& controller, const CloudSetupActions& actions,
                                       QWidget* parent) {
    const OnlineSetupStatus& status = controller.onlineSetupStatus();
    const bool configured = controller.connectivity().onlineSyncConfigured();
    const bool localOnly = Connectivity::isLocalOnlyBackend(controller.config().backendBaseUrl);
    // Online setup this register cannot run is not a fault of the shop: it is offered nowhere and shown neutral.
    const bool available = controller.cloudProvisioning().cloudSetupAvailable();
    // The order of the tests carries the meaning. A configured register is success whatever else
    // is recorded, and one where setup is unavailable stays info even after a failed attempt.
    // Danger is thus left for a register that could be set up but has a local-only backend or a
    // failed provisioning.
    const StatusTone tone = configured   ? StatusTone::success
                            : !available ? StatusTone::info
                            : (localOnly || status.cloudProvisioningStatus() == CloudProvisioningStatus::failed)
                                ? StatusTone::danger
                                : StatusTone::warning;
    const std::string error = status.cloudSetupErrorLabel();
    // The absence of an error is recognised by this exact label text. If the wording returned by
    // cloudSetupErrorLabel changes, this line must change with it, or the details would open and
    // the warning box would appear with nothing wrong.
    const bool issue = error != "No issue recorded";
    const bool canRun = controller.cloudProvisioning().canRunCloudSetupActions();
    const bool busy = controller.isBusy();

    auto* card = new SectionCard(nullptr, parent);
    card->setObjectName(QStringLiteral("cloudSetupDiagnosticsCard"));
    card->setTitle(QStringLiteral("Online sync setup"));
    card->setSubtitle(QStringLiteral("Shows connection status and safe repair actions."));
    card->setAccessibleName(QStringLiteral("Online sync setup"));
    card->setTrailing(configured   ? new StatusBadge(QStringLiteral("Online sync ready"), tone, AppIcon::cloudDone)
                      : available ? new StatusBadge(qs(status.cloudSetupPrimaryActionLabel()), tone, AppIcon::search)
                                  : new StatusBadge(QStringLiteral("Not set up"), tone, AppIcon::cloud));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(configured   ? new SyncBanner(QStringLiteral("Online sync is ready"), {}, tone, AppIcon::cloudDone, true)
                      : available ? new SyncBanner(QStringLiteral("Online sync needs attention"), {}, tone, AppIcon::sync,
                                                   true)
                                  : new SyncBanner(QStringLiteral("Online sync not set up"), {}, tone, AppIcon::cloud, true));
    // Matches the "Not set up" badge and banner, the one state with no setup buttons, so the
    // summary text explains the situation instead.
    if (!configured && !available) {
        auto* summary = new ElidedLabel(qs(status.cloudSetupDiagnosticSummary()), TextRole::bodyMedium, body);
        summary->setObjectName(QStringLiteral("onlineSetupSummary"));
        summary->setMaxLines(3);
        column->addWidget(summary);
    }
    // This starting value is the answer for a local-only terminal, whose case below leaves it
    // unchanged.
    std::string device = "Store ready offline";
    switch (controller.terminalProfile().registrationStatus) {
        case TerminalRegistrationStatus::registered:
            device = "Device linked";
            break;
        case TerminalRegistrationStatus::pendingRegistration:
            device = "Cloud setup pending";
            break;
        case TerminalRegistrationStatus::localOnly:
            break;
    }
    // Sends the technical labels through businessCloudSetupLabel before display, so the pills, the
    // details and the issue box use the same wording for the same text.
    const auto label = [](const std::string& text) { return qs(businessCloudSetupLabel(text)); };
    column->addWidget(protectionStatusPills({{QStringLiteral("Service"), label(status.cloudSetupBackendLabel())},
                                             {QStringLiteral("Setup status"), label(status.cloudSetupProvisioningLabel())},
                                             {QStringLiteral("Device"), label(device)}},
                                            tone, body));
    auto* details = new ExpandableSection(
        QStringLiteral("Online details"),
        diagnosticsRows({{QStringLiteral("Business"), label(status.cloudSetupIdentityLabel())},
                         {QStringLiteral("Sync permission"), label(status.cloudSetupSyncTokenLabel())},
                         {QStringLiteral("Owner"), label(status.cloudSetupStoreEmailLabel())},
                         {QStringLiteral("Last check"), label(status.cloudSetupLastAttemptLabel())},
                         {QStringLiteral("Last issue"), label(error)}}),
        body);
    details->setObjectName(QStringLiteral("onlineDetails"));
    details->setAccessibleName(QStringLiteral("Online details"));
    // The section starts open when an issue is recorded and closed otherwise, so the "Last issue"
    // row is visible without a click when it matters.
    details->setExpanded(issue);
    column->addWidget(details);
    if (issue) {
        // Uses the selectable form, so the error can be copied in full; the line limit of 0 has no
        // effect in that form.
        QWidget* box = tintedMessage(label(error), 0, StatusTone::warning, body, true);
        box->setObjectName(QStringLiteral("cloudSetupIssue"));
        column->addWidget(box);
    }
    // Explains why the two setup buttons below are disabled. If setup is unavailable those buttons
    // are not created, so the note would have nothing to refer to.
    if (available && !canRun) {
        auto* note = new ElidedLabel(QStringLiteral("Online repair needs manager, admin, or owner access."),
                                     TextRole::bodySmall, body);
        note->setMaxLines(2);
        note->setColorToken(&AppSemanticColors::inkMuted);
        column->addWidget(note);
    }
    QWidget* buttons = wrappingRow(8, body);
    if (available) {
        buttons->layout()->addWidget(protectionButton(QStringLiteral("Finish online setup"),
                                                      QStringLiteral("diagnostics-finish-online-setup"),
                                                      ButtonVariant::filled, AppIcon::cloudDone, actions.finishOnlineSetup,
                                                      !busy && canRun));
        buttons->layout()->addWidget(protectionButton(QStringLiteral("Fix online setup"),
                                                      QStringLiteral("diagnostics-fix-online-setup"),
                                                      ButtonVariant::outlined, AppIcon::tune, actions.fixOnlineSetup,
                                                      !busy && canRun));
    }
    // Offered in each state of the card and blocked only while the controller is busy; it depends
    // on neither the setup being available nor the user's right to run it.
    buttons->layout()->addWidget(protectionButton(QStringLiteral("Sync now"), QStringLiteral("diagnostics-sync-now"),
                                                  ButtonVariant::outlined, AppIcon::sync, actions.syncNow, !busy));
    column->addWidget(buttons);
    card->setChild(body);
    return card;
}

namespace {

// Builds one conflict entry. The sign of quantityRequested selects the wording: -5 becomes "5
// received but not counted", while 5 sold with 3 in stock and an oversell of 2 reads "Oversold by
// 2 (5 sold, 3 in stock)". The oversell figure is read from the record, not calculated here.
QWidget* conflictRow(DemoPosController& controller, const StockConflictReview& conflict, QWidget* parent) {
    const std::string& here = controller.syncContext().deviceId;
    QStringList tills;
    for (const std::string& device : conflict.deviceIds) {
        // The register's own device id is replaced with "this till", so staff can tell it apart
        // from the others, which appear under their ids.
        tills << (device == here ? QStringLiteral("this till") : qs(device));
    }
    // A movement that added more than the stock figure can hold was recorded without counting it.
    const QString what = conflict.quantityRequested < 0
                             ? QStringLiteral("%1 received but not counted: the figure would be out of range")
                                   .arg(-conflict.quantityRequested)
                             : QStringLiteral("Oversold by %1 (%2 sold, %3 in stock)")
                                   .arg(conflict.oversellQuantity)
                                   .arg(conflict.quantityRequested)
                                   .arg(conflict.quantityAvailable);
    // The three strings go in through a single arg call, which replaces the placeholders in one
    // pass. Chained calls would treat a percent sign and digit inside a till id as another
    // placeholder.
    const QString detail =
        QStringLiteral("%1 • Tills: %2 • %3")
            .arg(what, tills.join(QStringLiteral(", ")), qs(protection_text::shortProtectionDate(conflict.detectedAt)));
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const QString product = qs(controller.connectivity().stockConflictProductName(conflict));
    auto* name = new ElidedLabel(product, TextRole::labelLarge, row);
    // The labels may cut long text short, so the full product name and detail are also kept in
    // tooltips and in the row's accessible name.
    name->setToolTip(product);
    auto* line = new ElidedLabel(detail, TextRole::bodySmall, row);
    line->setMaxLines(2);
    line->setColorToken(&AppSemanticColors::inkMuted);
    line->setToolTip(detail);
    column->addWidget(name);
    column->addWidget(line);
    row->setObjectName(QStringLiteral("stockConflictRow"));
    row->setAccessibleName(product + QStringLiteral(": ") + detail);
    return row;
}

}  // namespace

// Shows the newest conflicts as rows and sums up the rest in one line. It builds the card for an
// empty list too, with a badge of "0 to count", so whether to show the card at all is up to the
// caller.
SectionCard* stockConflictsCard(DemoPosController& controller, const std::vector<StockConflictReview>& conflicts,
                                QWidget* parent) {
    auto* card = new SectionCard(nullptr, parent);
    card->setObjectName(QStringLiteral("stockConflictsCard"));
    card->setTitle(QStringLiteral("Stock conflicts"));
    card->setSubtitle(
        QStringLiteral("Products the shop's tills sold below zero between them. Count the shelf, then "
                       "correct the stock on the Stock page."));
    card->setAccessibleName(QStringLiteral("Stock conflicts"));
    // Counts the whole list, not just the rows displayed, so the number can be higher than the
    // rows below it.
    auto* badge =
        new StatusBadge(QStringLiteral("%1 to count").arg(conflicts.size()), StatusTone::warning, AppIcon::inventory);
    badge->setObjectName(QStringLiteral("stockConflictsBadge"));
    card->setTrailing(badge);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Newest first: the list is stored oldest first.
    std::size_t shown = 0;
    // Stops at the end of the list or at the row limit, whichever comes first. Afterwards shown
    // holds the number of rows actually added, which the remainder line relies on.
    for (auto it = conflicts.rbegin(); it != conflicts.rend() && shown < kShownStockConflicts; ++it, ++shown) {
        column->addWidget(conflictRow(controller, *it, body));
    }
    // With 12 conflicts and 5 rows shown this reads "And 7 older." The test also keeps the
    // unsigned subtraction from being used when nothing is left over.
    if (conflicts.size() > shown) {
        auto* more =
            new ElidedLabel(QStringLiteral("And %1 older.").arg(conflicts.size() - shown), TextRole::bodySmall, body);
        more->setColorToken(&AppSemanticColors::inkMuted);
        column->addWidget(more);
    }
    card->setChild(body);
    return card;
}

}  // namespace pos
