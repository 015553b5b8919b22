/*
 * Pins the wording, tones and layout rules of the protection screens. Most tests call a label or
 * tone function with fixed input and compare the exact text, so a change of wording has to be made
 * here as well. The block tests build small widget trees and count the children of each type,
 * which checks the structure without comparing pixels. Tables of cases print their input on
 * failure, so that the broken case can be told from the others.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "design_system/components/expandable_section.h"
#include "design_system/components/info_row.h"
#include "design_system/components/tone_chip.h"
#include "features/protection/protection_blocks.h"
#include "features/protection/protection_labels.h"
#include "features/protection/protection_status_cards.h"
#include "features/protection/sync_queue_preview.h"

namespace pos {
namespace {

using namespace protection_text;

TEST(ProtectionLabels, DatesAreDayFirstInLocalTime) {
    // A local time: shown as written, day before month.
    const DateTime local = DateTime::utc(2026, 3, 7, 9, 5).toLocal();
    // The expected text is put together from the local fields, so the test holds in whatever time
    // zone it runs.
    const DateTime::Fields f = local.fields();
    // "07/03 09:05" takes 11 characters plus the terminator, so 16 bytes are enough.
    char expected[16];
    std::snprintf(expected, sizeof expected, "%02d/%02d %02d:%02d", f.day, f.month, f.hour, f.minute);
    EXPECT_EQ(shortProtectionDate(DateTime::utc(2026, 3, 7, 9, 5)), expected);
    // Characters 3 and 4 hold the month. The zone may shift the day around the 7th but cannot
    // leave March, so "03" proves the day comes first.
    EXPECT_EQ(std::string(expected).substr(3, 2), "03");
}

// The replacement keeps the case of the word it replaces: "Backend" becomes "Online service" and
// "backend" becomes "online service". The first and last cases show that "sync token" turns into
// "sync permission" with or without "Terminal" before it.
TEST(ProtectionLabels, TechnicalWordsBecomeStaffWords) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Terminal sync token expired", "Device sync permission expired"},
        {"The terminal token and Backend", "The device permission and Online service"},
        {"Provisioning failed on the backend", "Setup failed on the online service"},
        {"Sync token missing", "Sync permission missing"},
    };
    for (const auto& c : cases) EXPECT_EQ(businessCloudSetupLabel(c.in), c.out) << c.in;
}

// "Not checked" and "Not run today" must warn rather than count as failures: nothing has gone
// wrong, but nothing is confirmed either. The lower-case "ok" shows that backupTone does not
// depend on capitals.
TEST(ProtectionLabels, TonesFollowTheWords) {
    const struct {
        const char* label;
        StatusTone tone;
    } cases[] = {{"OK", StatusTone::success},          {"Ready", StatusTone::success},
                 {"Failed", StatusTone::danger},       {"No drive", StatusTone::warning},
                 {"Not checked", StatusTone::warning}, {"Not run today", StatusTone::warning}};
    for (const auto& c : cases) EXPECT_EQ(statusToneFromLabel(c.label), c.tone) << c.label;
    EXPECT_EQ(backupTone("ok"), StatusTone::success);
    EXPECT_EQ(backupTone("No drive"), StatusTone::warning);
    EXPECT_EQ(syncTone("Local only"), StatusTone::warning);
    EXPECT_EQ(syncTone("Synced"), StatusTone::success);
}

TEST(ProtectionLabels, SupportMessagesHideInternalIds) {
    // 32 hex digits in mixed case, so the masking has to accept both upper and lower case.
    const std::string hex32 = "0123456789abcdef0123456789ABCDEF";
    EXPECT_EQ(safeSupportMessage("Rejected " + hex32 + " by server"), "Rejected support reference by server");
    // Here only the id after the underscore is dropped; the word before it stays because it tells
    // staff what the task was about.
    EXPECT_EQ(safeSupportMessage("Task sale_deadbeef failed"), "Task sale failed");
    EXPECT_EQ(safeSupportMessage("terminal token refused"), "device permission refused");
    const std::string longText(150, 'x');
    // A long message is cut to 120 characters in all: 117 of the text and three dots. The letter x
    // is not a hex digit, so masking does not interfere.
    EXPECT_EQ(safeSupportMessage(longText), std::string(117, 'x') + "...");
    // The letter a is a hex digit, so the whole run is one id. The result has no dots, which shows
    // that masking comes before shortening; the size also checks that very long input is coped
    // with.
    EXPECT_EQ(safeSupportMessage("Rejected " + std::string(100'000, 'a')), "Rejected support reference");
    EXPECT_EQ(syncEntityLabel("cash_movement"), "Cash Movement");
    // Leading, repeated and mixed separators collapse into single spaces. The all-capitals case
    // below follows another pattern, with only its first word capitalised.
    EXPECT_EQ(syncEntityLabel("__stock__take  now"), "Stock Take Now");
    EXPECT_EQ(syncEntityLabel("SUPPLIER_ORDER"), "Supplier order");
    EXPECT_EQ(syncStateLabel(SyncState::conflict), "conflict");
    // A blank message gives no value at all, so a caller can leave the line out instead of showing
    // an empty one.
    EXPECT_EQ(customerSafeMessage("  "), std::nullopt);
    // The phrase is matched in any case and within a longer sentence, and the whole message is
    // replaced, not just the phrase.
    EXPECT_EQ(customerSafeMessage("Sync is LOCAL-ONLY now"),
              "Local protection is active. Backups stay on this device and queued work can sync when online sync is "
              "configured.");
}

TEST(ProtectionLabels, TaskRowsSayWhatHappened) {
    SyncTask task;
    task.id = "t1";
    task.entityType = "customer";
    task.operation = SyncOperation::update;
    task.createdAt = DateTime::utc(2026, 3, 7, 9, 5);
    task.retryCount = 2;
    // Blanks on both sides and an id in the text: the expected detail has neither, so trimming and
    // masking are both exercised through syncTaskDetail.
    task.lastError = "  HTTP 500 for cust_0a1b2c3d4e  ";
    EXPECT_EQ(syncTaskTitle(task), "Customer updated");
    EXPECT_EQ(syncTaskDetail(task), QString::fromStdString("Saved " + shortProtectionDate(task.createdAt)) +
                                        " • Retry 2 • HTTP 500 for cust");
}

TEST(ProtectionBlocks, ColumnsFollowTheWidth) {
    const struct {
        int width;
        int columns;
    } cases[] = {{779, 1}, {780, 2}, {1179, 2}, {1180, 3}};
    // Each pair of widths sits on either side of a step: 779 and 780 for the second column, 1179
    // and 1180 for the third.
    for (const auto& c : cases) EXPECT_EQ(ProtectionToolGrid::columnsFor(c.width), c.columns) << c.width;
}

TEST(ProtectionBlocks, TwoRowsArePillsAndTheRestIsUnderMoreDetails) {
    // The rows are built without a parent, so the test owns them and the unique_ptr deletes the
    // whole tree.
    std::unique_ptr<QWidget> two(protectionCompactRows({{"A", "1"}, {"B", "2"}}, StatusTone::info));
    EXPECT_EQ(two->findChildren<ToneChip*>().size(), 2);
    EXPECT_EQ(two->findChild<ExpandableSection*>(), nullptr);
    std::unique_ptr<QWidget> four(protectionCompactRows({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}, StatusTone::info));
    EXPECT_EQ(four->findChildren<ToneChip*>().size(), 2);
    auto* more = four->findChild<ExpandableSection*>();
    // An assertion that ends the test, because the lines below dereference the pointer.
    ASSERT_TRUE(more);
    EXPECT_FALSE(more->isExpanded());
    // Of four rows the first two stay as pills and the remaining two move into the section, which
    // starts collapsed.
    EXPECT_EQ(more->findChildren<InfoRow*>().size(), 2);
    std::unique_ptr<QWidget> one(diagnosticsRows({{"A", "1"}}));
    EXPECT_EQ(one->findChildren<InfoRow*>().size(), 1);
    // A divider belongs between rows, so a single row must not have one.
    EXPECT_EQ(one->findChild<QWidget*>(QStringLiteral("protectionDivider")), nullptr);
}

// One rule for the Sync tab and the shell's status dialog: a queue with nowhere to go yet waits, nothing is wrong.
TEST(ProtectionCards, TheSyncPostureWaitsNeutrallyOnlyForARegisterWithNoConnection) {
    // Failed work outranks everything: with 3 pending and 1 failed the label counts the failure
    // and the tone is danger. Pending work reads as calmly "waiting" only when `waiting` is set
    // and `issues` is not. With an empty queue, `issues` changes the tone to a warning but leaves
    // the label "Sync healthy".
    const struct {
        std::int64_t pending;
        std::int64_t failed;
        bool issues;
        bool waiting;
        const char* label;
        StatusTone tone;
    } cases[] = {{0, 0, false, true, "Sync healthy", StatusTone::success},
                 {3, 0, false, true, "3 change(s) waiting", StatusTone::info},
                 {3, 0, false, false, "3 change(s) queued", StatusTone::warning},
                 {3, 0, true, true, "3 change(s) queued", StatusTone::warning},
                 {0, 0, true, false, "Sync healthy", StatusTone::warning},
                 {3, 1, false, true, "1 sync issue(s)", StatusTone::danger}};
    for (const auto& c : cases) {
        const SyncOverview overview{.pendingSyncCount = c.pending, .failedSyncCount = c.failed};
        const SyncPostureLook look = syncPostureLook(overview, c.issues, c.waiting);
        EXPECT_EQ(look.label, c.label) << c.label;
        EXPECT_EQ(look.tone, c.tone) << c.label;
    }
}

TEST(ProtectionCards, ManagerSummaryNamesTheQueueProblems) {
    // Three sequence gaps count as "missing" and the one entity conflict as "review", which gives
    // "3 missing, 1 review".
    QueueReconciliationReport report{.sequenceGapCount = 3};
    report.entityConflicts.push_back({.entityType = "sale", .entityId = "s1", .taskIds = {"a", "b"}});
    EXPECT_EQ(reconciliationSummary(report), "3 missing, 1 review");
    EXPECT_EQ(reconciliationSummary({}), "Clear");
    const SyncOverview waiting{.pendingSyncCount = 2};
    EXPECT_EQ(managerSyncBannerTitle(waiting, {}), "Work waiting");
    EXPECT_EQ(managerSyncBannerMessage(waiting, {}, 2), "2 saved change(s) will send when the network is back.");
    // The same two waiting changes now ask for review, because a queue problem takes precedence
    // over ordinary waiting.
    EXPECT_EQ(managerSyncBannerTitle(waiting, report), "Review sync");

    // Work that only failed to reach the Main register is named so; a queue problem beside it still asks for review.
    const SyncOverview failed{.pendingSyncCount = 1, .failedSyncCount = 3};
    // The counts alone cannot tell why work failed; this flag carries the reason, and the checks
    // below compare the same counts with and without it.
    const SyncCheckWording unreached{.failedOnlyReachingMainRegister = true};
    EXPECT_EQ(managerSyncBannerTitle(failed, {}, unreached), "Main register not reached");
    EXPECT_EQ(managerSyncBannerMessage(failed, {}, 1, unreached),
              "3 change(s) could not reach the Main register and 1 wait. Keep selling: this register tries again by "
              "itself, or use Retry sync once the network is back.");
    EXPECT_EQ(managerSyncBannerTitle(failed, {}), "Review sync");
    EXPECT_EQ(managerSyncBannerTitle(failed, report, unreached), "Review sync");
}

}  // namespace
}  // namespace pos
