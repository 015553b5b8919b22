/*
 * Decides whether a received support bundle may be used, and converts that decision to and from
 * JSON. The build step takes the hand-off packet and the optional inspection, collects a list of
 * checks with their status, and ends in one of three ways: inspection pending, blocked, or
 * verified. The hand-off has to be built first, from the same inspection, because its readiness
 * and action steer the last steps here. Reading back is strict: names are matched against the same
 * text that writing produces, and malformed data raises FormatException instead of giving a
 * partial packet.
 */
#include "sync_engine/queue_diagnostics/queue_support_intake.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"

namespace pos {
namespace {

using IntakeStatus = QueueSupportIntakeStatus;
using IntakeAction = QueueSupportIntakeAction;

// Reading a name back searches these two arrays. An enumerator left out here could still be
// written by toMap() but would then be refused by fromMap().
constexpr std::array kIntakeStatuses = {IntakeStatus::ready, IntakeStatus::actionRequired, IntakeStatus::blocked};
constexpr std::array kIntakeActions = {IntakeAction::inspectBundle, IntakeAction::proceedWithVerifiedBundle,
                                       IntakeAction::regenerateBundle, IntakeAction::escalateBoundaryMismatch};

constexpr std::string_view kBlockedSummary =
    "Support intake is blocked until bundle warnings or missing evidence are resolved.";
constexpr std::string_view kBoundaryMismatchReason =
    "Tenant/store/device boundary warnings were found, so this bundle must be escalated instead of trusted locally.";
constexpr std::string_view kRegenerateReason =
    "Required evidence files are missing, so a fresh support bundle must be generated before intake can continue.";

// The returned reference points into map, so map must outlive its use. The object test comes first
// so that a list or text in place of the packet gets its own message.
const JsonMap& intakeMember(const JsonMap& map, const char* key) {
    if (!map.is_object()) throw FormatException("Support intake packet must be an object.");
    auto it = map.find(key);
    if (it == map.end()) throw FormatException(std::string("Support intake packet lacks ") + key + ".");
    return *it;
}

// The type is tested before get, which would otherwise throw the JSON library's own exception
// instead of the FormatException callers are promised.
std::string intakeText(const JsonMap& map, const char* key) {
    const JsonMap& value = intakeMember(map, key);
    if (!value.is_string()) throw FormatException(std::string("Support intake ") + key + " must be text.");
    return value.get<std::string>();
}

// A list member that may be absent; null or any other kind is refused.
const JsonMap* intakeList(const JsonMap& map, const char* key) {
    // Has no object test of its own. fromMap() calls it after reading the required members, and
    // those reads have already refused anything but an object. The pointer refers into map, and
    // nullptr means the key is absent.
    auto it = map.find(key);
    if (it == map.end()) return nullptr;
    if (!it->is_array()) throw FormatException(std::string("Support intake ") + key + " must be a list.");
    return &*it;
}

// Wording for the last check of the intake, chosen by the hand-off's action. With none, the switch
// breaks out to the closing sentence.
std::string followDetail(QueueRecoveryAction action) {
    switch (action) {
        case QueueRecoveryAction::escalate:
            return "Support should escalate this queue with the verified evidence package instead of directing local "
                   "replay.";
        case QueueRecoveryAction::resolve:
            return "Support can approve queue resolution only after the backend confirmation reference is captured.";
        case QueueRecoveryAction::retry:
            return "Support can instruct the store to retry failed sync work because the received evidence is "
                   "coherent.";
        case QueueRecoveryAction::none: break;
    }
    return "No failed sync work needs recovery action.";
}

// Boundary warnings take precedence over missing files. A bundle with one warning and one missing
// file is therefore sent to escalateBoundaryMismatch, because a fresh export would not explain the
// context mismatch.
void blockIntake(QueueSupportIntakePacket& packet, bool warnings) {
    packet.intakeReady = false;
    packet.summary = kBlockedSummary;
    packet.recommendedAction = warnings ? IntakeAction::escalateBoundaryMismatch : IntakeAction::regenerateBundle;
    packet.actionReason = warnings ? kBoundaryMismatchReason : kRegenerateReason;
}

}  // namespace

// These names are a storage format as well as display text: renaming one makes packets saved under
// the old name unreadable.
std::string_view name(QueueSupportIntakeStatus value) {
    switch (value) {
        case IntakeStatus::ready: return "ready";
        case IntakeStatus::actionRequired: return "actionRequired";
        case IntakeStatus::blocked: return "blocked";
    }
    return "ready";
}

std::string_view name(QueueSupportIntakeAction value) {
    switch (value) {
        case IntakeAction::inspectBundle: return "inspectBundle";
        case IntakeAction::proceedWithVerifiedBundle: return "proceedWithVerifiedBundle";
        case IntakeAction::regenerateBundle: return "regenerateBundle";
        case IntakeAction::escalateBoundaryMismatch: return "escalateBoundaryMismatch";
    }
    return "inspectBundle";
}

std::string toString(QueueSupportIntakeStatus value) { return "QueueSupportIntakeStatus." + std::string(name(value)); }
std::string toString(QueueSupportIntakeAction value) { return "QueueSupportIntakeAction." + std::string(name(value)); }

// The comparison is case-sensitive and does no trimming, so "blocked" is found while "Blocked"
// gives nullopt.
std::optional<QueueSupportIntakeStatus> queueSupportIntakeStatusFromName(std::string_view text) {
    for (auto value : kIntakeStatuses) {
        if (name(value) == text) return value;
    }
    return std::nullopt;
}

std::optional<QueueSupportIntakeAction> queueSupportIntakeActionFromName(std::string_view text) {
    for (auto value : kIntakeActions) {
        if (name(value) == text) return value;
    }
    return std::nullopt;
}

JsonMap QueueSupportIntakeItem::toMap() const {
    return JsonMap{{"title", title}, {"detail", detail}, {"status", std::string(name(status))}};
}

QueueSupportIntakeItem QueueSupportIntakeItem::fromMap(const JsonMap& map) {
    // Status is read before the texts, so an item with both an unknown status and no title reports
    // the status.
    const auto status = queueSupportIntakeStatusFromName(intakeText(map, "status"));
    if (!status) throw FormatException("Support intake item status is unknown.");
    return {intakeText(map, "title"), intakeText(map, "detail"), *status};
}

JsonMap QueueSupportIntakePacket::toMap() const {
    JsonMap map = JsonMap::object();
    map["summary"] = summary;
    map["intakeReady"] = intakeReady;
    map["recommendedAction"] = std::string(name(recommendedAction));
    map["actionReason"] = actionReason;
    // Starts as an array so that a packet without items writes [] and not null, which intakeList()
    // would refuse on reading.
    map["items"] = JsonMap::array();
    for (const auto& item : items) map["items"].push_back(item.toMap());
    map["intakeNotes"] = intakeNotes;
    return map;
}

// Fills a local packet and returns it at the end, so a failure at any member leaves the caller
// with an exception and no half-read result.
QueueSupportIntakePacket QueueSupportIntakePacket::fromMap(const JsonMap& map) {
    QueueSupportIntakePacket packet;
    packet.summary = intakeText(map, "summary");
    packet.actionReason = intakeText(map, "actionReason");
    const JsonMap& ready = intakeMember(map, "intakeReady");
    // No conversion is attempted: 1 or "true" is refused, so readiness cannot arise from a loosely
    // typed value.
    if (!ready.is_boolean()) throw FormatException("Support intake intakeReady must be a boolean.");
    packet.intakeReady = ready.get<bool>();
    const auto action = queueSupportIntakeActionFromName(intakeText(map, "recommendedAction"));
    if (!action) throw FormatException("Support intake recommendedAction is unknown.");
    packet.recommendedAction = *action;
    if (const JsonMap* items = intakeList(map, "items")) {
        // One malformed item rejects the whole packet, since the exception is not caught here.
        for (const auto& item : *items) packet.items.push_back(QueueSupportIntakeItem::fromMap(item));
    }
    if (const JsonMap* notes = intakeList(map, "intakeNotes")) {
        for (const auto& note : *notes) {
            if (!note.is_string()) throw FormatException("Support intake notes must be text.");
            packet.intakeNotes.push_back(note.get<std::string>());
        }
    }
    return packet;
}

QueueSupportIntakePacket QueueSupportIntakeService::build(const std::optional<SupportBundleInspection>& inspection,
                                                          const QueueSupportHandoffPacket& handoff) {
    QueueSupportIntakePacket packet;
    auto& notes = packet.intakeNotes;
    auto& items = packet.items;
    // Hand-off notes come first and keep their order. Notes added below are skipped when the
    // hand-off already brought them.
    for (const auto& note : handoff.handoffNotes) addDistinctNote(notes, note);
    // Ends before the hand-off's readiness or action is looked at, so no recovery advice is given
    // for an uninspected bundle. intakeReady keeps its false default.
    if (!inspection) {
        items.push_back({"Run bundle intake verification",
                         "Inspect the received support bundle before using any recovery recommendation from it.",
                         IntakeStatus::actionRequired});
        addDistinctNote(notes, support_packet_text::kRunInspectionNote);
        packet.summary = "Support intake is pending because the bundle has not been inspected yet.";
        packet.recommendedAction = IntakeAction::inspectBundle;
        packet.actionReason = "The bundle has not been inspected yet, so intake cannot trust the received evidence.";
        return packet;
    }
    // problems sets the status of the general checks, while warnings chooses between the two
    // blocked outcomes in blockIntake().
    const bool problems = inspection->hasProblems();
    const bool warnings = !inspection->boundaryWarnings.empty();
    if (problems) {
        items.push_back({"Verify bundle scope and integrity",
                         "The received bundle has scope or evidence warnings that block trusted intake.",
                         IntakeStatus::blocked});
    } else {
        items.push_back({"Verify bundle scope and integrity",
                         "The received bundle matches its manifest and current terminal context.", IntakeStatus::ready});
    }
    // Missing files and warnings are tested separately, so a bundle with both gets an entry and a
    // note for each.
    if (!inspection->requiredFilesMissing.empty()) {
        items.push_back({"Required bundle files",
                         support_packet_text::missingFilesDetail(inspection->requiredFilesMissing), IntakeStatus::blocked});
        addDistinctNote(notes, support_packet_text::kMissingFilesNote);
    }
    if (warnings) {
        items.push_back({"Review boundary warnings before intake",
                         fmt::format("{}", fmt::join(inspection->boundaryWarnings, " ")), IntakeStatus::blocked});
        addDistinctNote(notes,
                        "Do not trust or import this support bundle into the current tenant/store/device workflow "
                        "until every boundary warning is explained.");
    }
    // An unready hand-off stops the intake even when hasProblems() is false. The hand-off's own
    // summary becomes the detail, and the recovery path is left out of the items.
    if (!handoff.readyToEscalate) {
        items.push_back({"Confirm handoff evidence readiness", handoff.summary, IntakeStatus::actionRequired});
        blockIntake(packet, warnings);
        return packet;
    }
    // The path is listed even when blocked, so support can see what was advised. Take one boundary
    // warning, no missing file and hasProblems() true: the hand-off is ready, this item is
    // blocked, and the packet recommends escalateBoundaryMismatch.
    items.push_back({"Follow the verified recovery path", followDetail(handoff.primaryAction),
                     problems ? IntakeStatus::blocked : IntakeStatus::ready});
    if (problems) {
        blockIntake(packet, warnings);
    } else {
        // The one place in build() that sets readiness to true. It takes an inspection, a ready
        // hand-off and no problems.
        packet.intakeReady = true;
        packet.recommendedAction = IntakeAction::proceedWithVerifiedBundle;
        packet.summary = "Support intake is verified and the recovery recommendation can be used safely.";
        packet.actionReason =
            "The bundle is verified for the current tenant/store/device context, so support can use the packaged "
            "recovery guidance.";
    }
    return packet;
}

}  // namespace pos
