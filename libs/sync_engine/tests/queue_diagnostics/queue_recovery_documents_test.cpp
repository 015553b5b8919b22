/*
 * Checks the documents that guide staff and support through a stuck queue. Data passes along a
 * chain: guidance and a report give a checklist, the checklist with a bundle inspection gives a
 * support handoff, and the handoff with the same inspection gives an intake packet. Notes are
 * carried along that chain without being repeated. An absent inspection means the bundle was not
 * looked at, which differs from an inspection without findings. Guidance and reports are written
 * by hand here, so each document is tested apart from the queue analysis.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "map_keys.h"

#include "core_domain/errors.h"
#include "sync_engine/queue_diagnostics/queue_recovery_checklist.h"
#include "sync_engine/queue_diagnostics/queue_support_handoff.h"
#include "sync_engine/queue_diagnostics/queue_support_intake.h"

namespace pos {
namespace {

using ChecklistStatus = QueueRecoveryChecklistStatus;

// The action is left at its default, which is none.
QueueRecoveryGuidance noneGuidance() {
    return QueueRecoveryGuidance{.summary = "No failed sync work needs recovery action."};
}

// The failed ids and the retry candidates are the same two tasks, so texts that count candidates
// must say 2.
QueueRecoveryGuidance retryGuidance() {
    return QueueRecoveryGuidance{.primaryAction = QueueRecoveryAction::retry,
                                 .summary = "Retry failed sync work before using queue resolution.",
                                 .reasons = {"The queue is structurally consistent and should be retried first."},
                                 .failedTaskIds = {"f1", "f2"},
                                 .retryCandidateTaskIds = {"f1", "f2"}};
}

// Carries neither reasons nor candidates, since an escalated queue offers no task for local retry
// or resolution.
QueueRecoveryGuidance escalateGuidance() {
    return QueueRecoveryGuidance{.primaryAction = QueueRecoveryAction::escalate,
                                 .summary = "Escalate this sync queue before retrying or resolving tasks.",
                                 .failedTaskIds = {"f1"},
                                 .escalationRequired = true};
}

// Even an idle queue gets the opening review item and the closing evidence item, with the action
// step between them.
TEST(QueueRecoveryChecklistTest, NothingToDoGivesThreeInfoItemsAndNoNotes) {
    const auto checklist = QueueRecoveryChecklistService::build(noneGuidance(), QueueReconciliationReport{}, {});
    EXPECT_EQ(checklist.items,
              (std::vector<QueueRecoveryChecklistItem>{
                  {"Review queue guidance", "No failed sync work needs recovery action.", ChecklistStatus::info},
                  {"No queue intervention needed", "The live queue does not currently contain failed sync tasks.",
                   ChecklistStatus::info},
                  {"Capture support evidence",
                   "Export a support bundle whenever failed sync work will be escalated or manually resolved.",
                   ChecklistStatus::info}}));
    EXPECT_TRUE(checklist.handoffNotes.empty());
    const JsonMap map = checklist.toMap();
    EXPECT_EQ(test::keysOf(map), (std::vector<std::string>{"summary", "primaryAction", "items", "handoffNotes"}));
    EXPECT_EQ(test::keysOf(map["items"][0]), (std::vector<std::string>{"title", "detail", "status"}));
    EXPECT_EQ(map["primaryAction"], "none");
    EXPECT_EQ(map["items"][0]["status"], "info");
    // toString puts the enum's type name in front, while the map form holds the bare name, as in
    // "info" above.
    EXPECT_EQ(toString(ChecklistStatus::actionRequired), "QueueRecoveryChecklistStatus.actionRequired");
}

// Findings stand between the opening review and the action step, in the order drift, gaps, bundle
// warnings, so a reader meets the obstacles before being told to act.
TEST(QueueRecoveryChecklistTest, DriftGapsAndBundleWarningsComeBeforeTheActionStep) {
    // Both violations belong to one task; the detail text counts violations, not tasks, and so
    // says 2.
    const QueueReconciliationReport report{
        .sequenceGapCount = 3,
        .boundaryViolations = {{"t1", "tenant mismatch"}, {"t1", "device mismatch"}},
        .missingSequenceNumbers = {4, 6, 7}};
    const auto checklist =
        QueueRecoveryChecklistService::build(escalateGuidance(), report, {"Tenant differs.", "Device differs."});
    std::vector<std::string> titles;
    for (const auto& item : checklist.items) titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Review queue guidance", "Boundary drift detected",
                                                "Sequence continuity broken", "Support bundle has intake warnings",
                                                "Escalate before local action", "Capture support evidence"}));
    // The status of the review item depends on the guidance: info when nothing needs doing,
    // warning when the queue must be escalated.
    EXPECT_EQ(checklist.items[0].status, ChecklistStatus::warning);
    EXPECT_EQ(checklist.items[1].detail,
              "2 queue boundary issue(s) were found. Do not resolve tasks until tenant/store/device drift is "
              "explained.");
    EXPECT_EQ(checklist.items[2].detail, "Missing queue sequence numbers: 4, 6, 7.");
    // Separate warnings are joined with a blank into one detail text instead of getting an item
    // each.
    EXPECT_EQ(checklist.items[3].detail, "Tenant differs. Device differs.");
    // Capturing evidence is informational for an idle queue but becomes required once the queue is
    // escalated.
    EXPECT_EQ(checklist.items[5].status, ChecklistStatus::actionRequired);
    EXPECT_EQ(checklist.handoffNotes.size(), 4u);
    EXPECT_EQ(checklist.handoffNotes.back(),
              "Attach the newest support bundle and note why local recovery was blocked.");
    EXPECT_EQ(checklist.summary, escalateGuidance().summary);
    EXPECT_EQ(checklist.primaryAction, QueueRecoveryAction::escalate);
}

TEST(QueueRecoveryChecklistTest, RetryAndResolveStepsCountTheirCandidates) {
    const auto retry = QueueRecoveryChecklistService::build(retryGuidance(), {}, {});
    // With an empty report and no bundle warnings there are no findings, so the action step comes
    // straight after the review item.
    EXPECT_EQ(retry.items[1], (QueueRecoveryChecklistItem{"Retry failed sync work",
                                                          "Retry 2 failed task(s) before using queue resolution.",
                                                          ChecklistStatus::actionRequired}));
    QueueRecoveryGuidance resolve = retryGuidance();
    resolve.primaryAction = QueueRecoveryAction::resolve;
    resolve.retryCandidateTaskIds.clear();
    // Three candidates against the two failed ids kept from the retry guidance show that the text
    // counts the candidates of the chosen action, not the failed tasks.
    resolve.resolveCandidateTaskIds = {"f1", "f2", "f3"};
    const auto resolved = QueueRecoveryChecklistService::build(resolve, {}, {});
    EXPECT_EQ(resolved.items[1].title, "Resolve only after backend confirmation");
    EXPECT_EQ(resolved.items[1].detail,
              "Resolve 3 failed task(s) only when backend state is already confirmed and documented.");
    EXPECT_EQ(resolved.handoffNotes,
              (std::vector<std::string>{
                  "Record the backend confirmation reference before removing failed tasks from the live queue."}));
}

// Without an inspection neither packet can be ready. The handoff marks its third artifact as
// pending, and intake recommends inspecting the bundle before anything else.
TEST(QueueSupportPacketsTest, WithoutInspectionBothPacketsWaitForIt) {
    const auto guidance = retryGuidance();
    const auto checklist = QueueRecoveryChecklistService::build(guidance, {}, {});
    const auto handoff = QueueSupportHandoffService::build(std::nullopt, checklist, guidance);
    EXPECT_FALSE(handoff.readyToEscalate);
    // The handoff summary is the guidance summary with a sentence on readiness added.
    EXPECT_EQ(handoff.summary,
              "Retry failed sync work before using queue resolution. Support handoff is not ready until bundle "
              "inspection runs.");
    ASSERT_EQ(handoff.requiredArtifacts.size(), 3u);
    EXPECT_EQ(handoff.requiredArtifacts[2].status, SupportArtifactStatus::pendingInspection);
    EXPECT_EQ(handoff.handoffNotes.back(),
              "Run support-bundle inspection before escalation so support receives verified tenant/store/device "
              "context.");
    const JsonMap map = handoff.toMap();
    EXPECT_EQ(test::keysOf(map), (std::vector<std::string>{"summary", "primaryAction", "readyToEscalate",
                                                     "requiredArtifacts", "handoffNotes"}));
    EXPECT_EQ(test::keysOf(map["requiredArtifacts"][0]), (std::vector<std::string>{"name", "status", "detail"}));
    EXPECT_EQ(map["requiredArtifacts"][2]["status"], "pendingInspection");

    const auto intake = QueueSupportIntakeService::build(std::nullopt, handoff);
    EXPECT_FALSE(intake.intakeReady);
    EXPECT_EQ(intake.recommendedAction, QueueSupportIntakeAction::inspectBundle);
    EXPECT_EQ(intake.summary, "Support intake is pending because the bundle has not been inspected yet.");
    EXPECT_EQ(intake.actionReason,
              "The bundle has not been inspected yet, so intake cannot trust the received evidence.");
    EXPECT_EQ(intake.items, (std::vector<QueueSupportIntakeItem>{
                                {"Run bundle intake verification",
                                 "Inspect the received support bundle before using any recovery recommendation from it.",
                                 QueueSupportIntakeStatus::actionRequired}}));
    // Intake takes over the handoff's notes, which already end with the request to inspect the
    // bundle, so the lists are equal.
    EXPECT_EQ(intake.intakeNotes, handoff.handoffNotes);  // the inspection note is listed once
}

// The two packets ask different things. A handoff is ready unless required files are missing, so
// warnings alone do not hold it back; intake needs both lists to be empty. When both have entries,
// the boundary mismatch decides the action ahead of regenerating the bundle.
TEST(QueueSupportPacketsTest, InspectionFindingsDecideReadinessAndIntakeAction) {
    const struct {
        const char* name;
        SupportBundleInspection inspection;
        QueueRecoveryGuidance guidance;
        bool readyToEscalate;
        bool intakeReady;
        QueueSupportIntakeAction action;
        std::string lastItemTitle;
        // The last item depends on the handoff. If that is not ready, the item asks for its
        // evidence; if it is, the item points to the recovery path, which stays blocked while
        // warnings are open.
        QueueSupportIntakeStatus lastItemStatus;
    } cases[] = {
        {"clean bundle", {}, retryGuidance(), true, true, QueueSupportIntakeAction::proceedWithVerifiedBundle,
         "Follow the verified recovery path", QueueSupportIntakeStatus::ready},
        {"warnings only", {.boundaryWarnings = {"Store differs."}}, escalateGuidance(), true, false,
         QueueSupportIntakeAction::escalateBoundaryMismatch, "Follow the verified recovery path",
         QueueSupportIntakeStatus::blocked},
        {"missing files", {.requiredFilesMissing = {"manifest.json", "queue.json"}}, retryGuidance(), false, false,
         QueueSupportIntakeAction::regenerateBundle, "Confirm handoff evidence readiness",
         QueueSupportIntakeStatus::actionRequired},
        {"missing files and warnings",
         {.requiredFilesMissing = {"manifest.json"}, .boundaryWarnings = {"Store differs."}}, retryGuidance(), false,
         false, QueueSupportIntakeAction::escalateBoundaryMismatch, "Confirm handoff evidence readiness",
         QueueSupportIntakeStatus::actionRequired},
    };
    for (const auto& c : cases) {
        // Bundle warnings reach the checklist separately, so it must get the same list that the
        // inspection holds.
        const auto checklist = QueueRecoveryChecklistService::build(c.guidance, {}, c.inspection.boundaryWarnings);
        const auto handoff = QueueSupportHandoffService::build(c.inspection, checklist, c.guidance);
        EXPECT_EQ(handoff.readyToEscalate, c.readyToEscalate) << c.name;
        EXPECT_EQ(handoff.summary, c.guidance.summary + (c.readyToEscalate
                                                             ? " Verified support evidence is ready for handoff."
                                                             : " Support handoff is blocked until missing evidence "
                                                               "is regenerated."))
            << c.name;
        // The inspection artifact shows a warning for either kind of finding, even where the
        // handoff counts as ready.
        EXPECT_EQ(handoff.requiredArtifacts[2].status,
                  c.inspection.hasProblems() ? SupportArtifactStatus::warning : SupportArtifactStatus::present)
            << c.name;
        const auto intake = QueueSupportIntakeService::build(c.inspection, handoff);
        EXPECT_EQ(intake.intakeReady, c.intakeReady) << c.name;
        EXPECT_EQ(intake.recommendedAction, c.action) << c.name;
        // The first intake item reports on the bundle itself and is blocked by either kind of
        // finding, while the last one looks at the handoff as well.
        EXPECT_EQ(intake.items.front().status,
                  c.inspection.hasProblems() ? QueueSupportIntakeStatus::blocked : QueueSupportIntakeStatus::ready)
            << c.name;
        EXPECT_EQ(intake.items.back().title, c.lastItemTitle) << c.name;
        EXPECT_EQ(intake.items.back().status, c.lastItemStatus) << c.name;
        EXPECT_EQ(intake.summary, c.intakeReady
                                      ? "Support intake is verified and the recovery recommendation can be used safely."
                                      : "Support intake is blocked until bundle warnings or missing evidence are "
                                        "resolved.")
            << c.name;
    }
}

TEST(QueueSupportPacketsTest, MissingFilesAndWarningsAreSpelledOutOnce) {
    const SupportBundleInspection inspection{.requiredFilesMissing = {"manifest.json", "queue.json"},
                                             .boundaryWarnings = {"Store differs.", "Device differs."}};
    const auto guidance = escalateGuidance();
    const auto checklist = QueueRecoveryChecklistService::build(guidance, {}, inspection.boundaryWarnings);
    const auto handoff = QueueSupportHandoffService::build(inspection, checklist, guidance);
    // The three standing artifacts are followed by one entry for the missing files and one for the
    // warnings; several files or warnings share an entry.
    ASSERT_EQ(handoff.requiredArtifacts.size(), 5u);
    EXPECT_EQ(handoff.requiredArtifacts[3],
              (SupportArtifactRequirement{"Required bundle files", SupportArtifactStatus::missing,
                                          "Missing files: manifest.json, queue.json."}));
    EXPECT_EQ(handoff.requiredArtifacts[4].detail, "Store differs. Device differs.");
    const std::string freshBundle =
        "Export a fresh support bundle before escalation because required evidence files are missing.";
    const auto intake = QueueSupportIntakeService::build(inspection, handoff);
    // Handoff notes are merged into the intake notes, so advice that fits both steps must still
    // appear once.
    EXPECT_EQ(std::count(intake.intakeNotes.begin(), intake.intakeNotes.end(), freshBundle), 1);
    // The warning against importing the bundle comes last, after the notes taken over from the
    // handoff.
    EXPECT_EQ(intake.intakeNotes.back(),
              "Do not trust or import this support bundle into the current tenant/store/device workflow until every "
              "boundary warning is explained.");
}

TEST(QueueSupportPacketsTest, NotesAreTrimmedAndListedOnce) {
    std::vector<std::string> notes;
    // Notes are trimmed before they are compared, so the first two count as the same, and the note
    // made of blanks is dropped. The order of first appearance is kept.
    for (const char* note : {"  Keep the bundle. ", "Keep the bundle.", "   ", "Call support."}) {
        addDistinctNote(notes, note);
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"Keep the bundle.", "Call support."}));
}

// Reading back is strict about what is present and lenient about two absent lists, so a packet
// that was written out must come back equal.
TEST(QueueSupportIntakeTest, MapFormReadsBackAndRefusesUnknownNames) {
    const SupportBundleInspection inspection{.boundaryWarnings = {"Store differs."}};
    const auto guidance = escalateGuidance();
    const auto handoff = QueueSupportHandoffService::build(
        inspection, QueueRecoveryChecklistService::build(guidance, {}, inspection.boundaryWarnings), guidance);
    const auto packet = QueueSupportIntakeService::build(inspection, handoff);
    const JsonMap map = packet.toMap();
    EXPECT_EQ(test::keysOf(map), (std::vector<std::string>{"summary", "intakeReady", "recommendedAction", "actionReason",
                                                     "items", "intakeNotes"}));
    EXPECT_EQ(map["recommendedAction"], "escalateBoundaryMismatch");
    EXPECT_EQ(QueueSupportIntakePacket::fromMap(map), packet);
    // Going through text as well shows that nothing depends on the in-memory form of the map.
    EXPECT_EQ(QueueSupportIntakePacket::fromMap(JsonMap::parse(map.dump())), packet);

    JsonMap bare = map;
    // An absent list reads as empty, but a list that is present with a null value is refused, as
    // one of the cases below shows.
    bare.erase("items");
    bare.erase("intakeNotes");
    const auto read = QueueSupportIntakePacket::fromMap(bare);
    EXPECT_TRUE(read.items.empty());
    EXPECT_TRUE(read.intakeNotes.empty());

    // Each change is applied to its own copy of the valid map, so every refused input has a single
    // defect.
    const auto broken = [&](auto change) {
        JsonMap copy = map;
        change(copy);
        return copy;
    };
    // Names must match exactly, including capitals, and "retry" is refused because it is a queue
    // recovery action, not an intake action. A flag given as text, a null or absent text, a
    // non-text note and a top-level array are refused as well.
    const JsonMap refused[] = {
        broken([](JsonMap& m) { m["recommendedAction"] = "retry"; }),
        broken([](JsonMap& m) { m["recommendedAction"] = "EscalateBoundaryMismatch"; }),
        broken([](JsonMap& m) { m["intakeReady"] = "true"; }),
        broken([](JsonMap& m) { m.erase("summary"); }),
        broken([](JsonMap& m) { m["actionReason"] = nullptr; }),
        broken([](JsonMap& m) { m["items"][0]["status"] = "done"; }),
        broken([](JsonMap& m) { m["items"][0].erase("detail"); }),
        broken([](JsonMap& m) { m["items"] = nullptr; }),
        broken([](JsonMap& m) { m["intakeNotes"] = JsonMap::array({1}); }),
        JsonMap::array(),
    };
    // The failing map is printed because these cases have no names.
    for (const auto& m : refused) EXPECT_THROW(QueueSupportIntakePacket::fromMap(m), FormatException) << m.dump();
}

}  // namespace
}  // namespace pos
