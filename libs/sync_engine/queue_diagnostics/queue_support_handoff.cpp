/*
 * Assembles the evidence list and notes that accompany an escalation. The snapshot and checklist
 * entries are added unconditionally, then the optional bundle inspection decides the rest: without
 * one the packet ends early as pending, with one its problems, missing files and boundary warnings
 * each add their own entries. Checklist notes go in first and later notes are appended through
 * addDistinctNote, so repeats collapse. The action is copied from the guidance and its summary is
 * wrapped to match the outcome.
 */
#include "sync_engine/queue_diagnostics/queue_support_handoff.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

namespace pos {

std::string_view name(SupportArtifactStatus value) {
    switch (value) {
        case SupportArtifactStatus::present: return "present";
        case SupportArtifactStatus::pendingInspection: return "pendingInspection";
        case SupportArtifactStatus::warning: return "warning";
        case SupportArtifactStatus::missing: return "missing";
    }
    return "present";
}

std::string toString(SupportArtifactStatus value) { return "SupportArtifactStatus." + std::string(name(value)); }

std::string support_packet_text::missingFilesDetail(const std::vector<std::string>& names) {
    return fmt::format("Missing files: {}.", fmt::join(names, ", "));
}

JsonMap SupportArtifactRequirement::toMap() const {
    // The pos:: qualifier is needed because the member called name hides the free function inside
    // this struct.
    return JsonMap{{"name", name}, {"status", std::string(pos::name(status))}, {"detail", detail}};
}

JsonMap QueueSupportHandoffPacket::toMap() const {
    JsonMap map = JsonMap::object();
    map["summary"] = summary;
    map["primaryAction"] = std::string(name(primaryAction));
    map["readyToEscalate"] = readyToEscalate;
    // Set to an array up front so that an empty list is written as [] and the key is still
    // present.
    map["requiredArtifacts"] = JsonMap::array();
    for (const auto& artifact : requiredArtifacts) map["requiredArtifacts"].push_back(artifact.toMap());
    map["handoffNotes"] = handoffNotes;
    return map;
}

QueueSupportHandoffPacket QueueSupportHandoffService::build(const std::optional<SupportBundleInspection>& inspection,
                                                            const QueueRecoveryChecklist& checklist,
                                                            const QueueRecoveryGuidance& guidance) {
    using ArtifactStatus = SupportArtifactStatus;
    // readyToEscalate keeps its false default until the last step, so the early return below
    // yields a packet that is not ready.
    QueueSupportHandoffPacket packet{.primaryAction = guidance.primaryAction};
    auto& artifacts = packet.requiredArtifacts;
    auto& notes = packet.handoffNotes;
    artifacts.push_back({"Queue snapshot", ArtifactStatus::present,
                         "Live queue snapshot and recovery evidence are available from the local export path."});
    artifacts.push_back({"Recovery checklist", ArtifactStatus::present,
                         "The generated recovery checklist is available for support handoff."});
    for (const auto& note : checklist.handoffNotes) addDistinctNote(notes, note);
    // Absence of an inspection is an open task and not a failure, hence a pending entry and a note
    // asking for the inspection.
    if (!inspection) {
        artifacts.push_back(
            {"Support bundle inspection", ArtifactStatus::pendingInspection,
             "Inspect the exported support bundle before escalation so warnings are captured explicitly."});
        addDistinctNote(notes, support_packet_text::kRunInspectionNote);
        packet.summary = QueueRecoveryTerms::pendingInspectionSummary(guidance.summary);
        return packet;
    }
    const bool missingFiles = !inspection->requiredFilesMissing.empty();
    const bool warnings = !inspection->boundaryWarnings.empty();
    // This entry gives the overall verdict of hasProblems(). The two blocks further down test the
    // underlying lists themselves and add the details.
    if (inspection->hasProblems()) {
        artifacts.push_back({"Support bundle inspection", ArtifactStatus::warning,
                             "The support bundle has verification warnings that must be included in the escalation "
                             "notes."});
    } else {
        artifacts.push_back({"Support bundle inspection", ArtifactStatus::present,
                             "The support bundle passed intake verification for the current terminal context."});
    }
    if (missingFiles) {
        artifacts.push_back({"Required bundle files", ArtifactStatus::missing,
                             support_packet_text::missingFilesDetail(inspection->requiredFilesMissing)});
        addDistinctNote(notes, support_packet_text::kMissingFilesNote);
    }
    // Warnings are joined with a space, so "A." and "B." become the single detail "A. B.".
    if (warnings) {
        artifacts.push_back(
            {"Bundle boundary warnings", ArtifactStatus::warning, fmt::format("{}", fmt::join(inspection->boundaryWarnings, " "))});
        addDistinctNote(notes,
                        "Include every bundle warning in the support handoff so mismatched tenant/store/device "
                        "context is explicit.");
    }
    // Missing files alone hold back the escalation. A bundle with two boundary warnings and no
    // missing file is still ready, with the warnings carried in the artifacts and notes.
    packet.readyToEscalate = !missingFiles;
    packet.summary = packet.readyToEscalate ? QueueRecoveryTerms::handoffReadySummary(guidance.summary)
                                            : QueueRecoveryTerms::handoffBlockedSummary(guidance.summary);
    return packet;
}

}  // namespace pos
