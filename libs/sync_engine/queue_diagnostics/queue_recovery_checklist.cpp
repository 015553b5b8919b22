/*
 * Builds an operator's checklist and a set of handoff notes from queue guidance, a reconciliation
 * report and bundle warnings. The items have a fixed order: the guidance summary, a warning for
 * each kind of finding present, the item for the primary action, and last the reminder to capture
 * evidence. Notes are collected alongside in the same order, partly by actionItem, which returns
 * its item and appends to the notes it is given. QueueRecoveryTerms holds the sentences that carry
 * a count, a list or a summary, and the toMap methods write the result as JSON.
 */
#include "sync_engine/queue_diagnostics/queue_recovery_checklist.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core_domain/text.h"

namespace pos {
namespace {

using ChecklistStatus = QueueRecoveryChecklistStatus;

// Chooses the item by primary action and, except for none, also appends one matching note, so it
// should be called once per checklist. The counts come from the sizes of the candidate lists:
// three retry candidates give "Retry 3 failed task(s) before using queue resolution."
QueueRecoveryChecklistItem actionItem(const QueueRecoveryGuidance& guidance, std::vector<std::string>& notes) {
    switch (guidance.primaryAction) {
        case QueueRecoveryAction::escalate:
            notes.emplace_back("Attach the newest support bundle and note why local recovery was blocked.");
            return {"Escalate before local action",
                    "Do not retry or resolve this queue until support has reviewed the drift or stale-work condition.",
                    ChecklistStatus::warning};
        case QueueRecoveryAction::resolve:
            notes.emplace_back(
                "Record the backend confirmation reference before removing failed tasks from the live queue.");
            return {"Resolve only after backend confirmation",
                    QueueRecoveryTerms::resolveDetail(
                        static_cast<std::int64_t>(guidance.resolveCandidateTaskIds.size())),
                    ChecklistStatus::actionRequired};
        case QueueRecoveryAction::retry:
            notes.emplace_back(
                "If retry still fails with the same error, capture the latest support bundle before resolving any "
                "task.");
            return {"Retry failed sync work",
                    QueueRecoveryTerms::retryDetail(static_cast<std::int64_t>(guidance.retryCandidateTaskIds.size())),
                    ChecklistStatus::actionRequired};
        // Leaves the switch for the neutral item below, which also serves a value outside the
        // enumeration. Without a default label, compilers can warn when a new action is not
        // handled.
        case QueueRecoveryAction::none: break;
    }
    return {"No queue intervention needed", "The live queue does not currently contain failed sync tasks.",
            ChecklistStatus::info};
}

}  // namespace

// These words are written as the status of each item in toMap, so changing one changes the JSON.
// The views point at string literals and stay valid after the call.
std::string_view name(QueueRecoveryChecklistStatus value) {
    switch (value) {
        case ChecklistStatus::info: return "info";
        case ChecklistStatus::warning: return "warning";
        case ChecklistStatus::actionRequired: return "actionRequired";
    }
    return "info";
}

// Gives the qualified form, such as QueueRecoveryChecklistStatus.warning, whereas the JSON carries
// the bare word.
std::string toString(QueueRecoveryChecklistStatus value) {
    return "QueueRecoveryChecklistStatus." + std::string(name(value));
}

std::string QueueRecoveryTerms::boundaryWarningDetail(std::int64_t count) {
    return std::to_string(count) +
           " queue boundary issue(s) were found. Do not resolve tasks until tenant/store/device drift is explained.";
}

// The numbers 4 and 6 give "Missing queue sequence numbers: 4, 6." The text shows just the numbers
// handed in, so for a report with a capped list it names fewer than the gap count.
std::string QueueRecoveryTerms::sequenceGapDetail(const std::vector<std::int64_t>& numbers) {
    return fmt::format("Missing queue sequence numbers: {}.", fmt::join(numbers, ", "));
}

std::string QueueRecoveryTerms::retryDetail(std::int64_t count) {
    return "Retry " + std::to_string(count) + " failed task(s) before using queue resolution.";
}

std::string QueueRecoveryTerms::resolveDetail(std::int64_t count) {
    return "Resolve " + std::to_string(count) +
           " failed task(s) only when backend state is already confirmed and documented.";
}

// The view is copied into a string because + does not join a string_view and a literal. The
// summary is kept as it is and should already end its own sentence; the two variants below work
// alike.
std::string QueueRecoveryTerms::handoffReadySummary(std::string_view summary) {
    return std::string(summary) + " Verified support evidence is ready for handoff.";
}

std::string QueueRecoveryTerms::handoffBlockedSummary(std::string_view summary) {
    return std::string(summary) + " Support handoff is blocked until missing evidence is regenerated.";
}

std::string QueueRecoveryTerms::pendingInspectionSummary(std::string_view summary) {
    return std::string(summary) + " Support handoff is not ready until bundle inspection runs.";
}

void addDistinctNote(std::vector<std::string>& notes, std::string_view note) {
    std::string trimmed = text::trim(note);
    // Trimming comes first, so notes differing only in outer whitespace count as one and blank
    // notes are dropped. The comparison is exact, so a difference in letter case makes a separate
    // note. Existing notes are compared as stored, without trimming.
    if (trimmed.empty() || std::find(notes.begin(), notes.end(), trimmed) != notes.end()) return;
    notes.push_back(std::move(trimmed));
}

JsonMap QueueRecoveryChecklistItem::toMap() const {
    return JsonMap{{"title", title}, {"detail", detail}, {"status", std::string(name(status))}};
}

JsonMap QueueRecoveryChecklist::toMap() const {
    JsonMap map = JsonMap::object();
    map["summary"] = summary;
    map["primaryAction"] = std::string(name(primaryAction));
    map["items"] = JsonMap::array();
    // Starting from an explicit array keeps the items in checklist order and gives [] when there
    // are none.
    for (const auto& item : items) map["items"].push_back(item.toMap());
    map["handoffNotes"] = handoffNotes;
    return map;
}

QueueRecoveryChecklist QueueRecoveryChecklistService::build(const QueueRecoveryGuidance& guidance,
                                                            const QueueReconciliationReport& report,
                                                            const std::vector<std::string>& bundleWarnings) {
    QueueRecoveryChecklist checklist{.summary = guidance.summary, .primaryAction = guidance.primaryAction};
    // References into the checklist being returned, so each push below lands directly in the
    // result.
    auto& items = checklist.items;
    auto& notes = checklist.handoffNotes;
    // The status follows escalationRequired, not the primary action; the two are separate fields
    // of the guidance and are read independently.
    items.push_back({"Review queue guidance", guidance.summary,
                     guidance.escalationRequired ? ChecklistStatus::warning : ChecklistStatus::info});
    // The number shown counts violations, not tasks: one task with a wrong tenant and a wrong
    // store counts as 2.
    if (!report.boundaryViolations.empty()) {
        items.push_back({"Boundary drift detected",
                         QueueRecoveryTerms::boundaryWarningDetail(
                             static_cast<std::int64_t>(report.boundaryViolations.size())),
                         ChecklistStatus::warning});
        notes.emplace_back(
            "Include queue boundary warnings in the support handoff before any retry or resolution attempt.");
    }
    // The count decides whether the item appears, while its text comes from the list of numbers.
    if (report.sequenceGapCount > 0) {
        items.push_back({"Sequence continuity broken",
                         QueueRecoveryTerms::sequenceGapDetail(report.missingSequenceNumbers), ChecklistStatus::warning});
        notes.emplace_back(
            "Sequence gaps mean support should review whether queue history is incomplete before replaying work.");
    }
    if (!bundleWarnings.empty()) {
        // All warnings go into one item, joined by a space, so each should read as a sentence of
        // its own.
        items.push_back({"Support bundle has intake warnings", fmt::format("{}", fmt::join(bundleWarnings, " ")), ChecklistStatus::warning});
        notes.emplace_back(
            "Bundle inspection warnings must be included in the escalation package so support does not trust the "
            "bundle blindly.");
    }
    // Called after the findings are handled, so the note for the action comes after the notes that
    // warn about them.
    items.push_back(actionItem(guidance, notes));
    // This item is present in every checklist; only its status varies. It is information when no
    // action is needed and becomes required for retry, resolve and escalate alike.
    items.push_back({"Capture support evidence",
                     "Export a support bundle whenever failed sync work will be escalated or manually resolved.",
                     guidance.primaryAction == QueueRecoveryAction::none ? ChecklistStatus::info : ChecklistStatus::actionRequired});
    return checklist;
}

}  // namespace pos
