/*
 * Defines the packet that support receives with an escalation and the stateless service that fills
 * it from guidance, checklist and an optional inspection. The packet is also the input of the
 * support intake, which reads its readiness, action, summary and notes.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/json.h"
#include "sync_engine/queue_diagnostics/queue_recovery_checklist.h"
#include "sync_engine/queue_diagnostics/queue_recovery_guidance.h"
#include "sync_engine/queue_diagnostics/support_bundle_inspection.h"

namespace pos {

// The value names are written into the packet's map by toMap().
enum class SupportArtifactStatus { present, pendingInspection, warning, missing };

std::string_view name(SupportArtifactStatus value);
// "SupportArtifactStatus.present"
std::string toString(SupportArtifactStatus value);

struct SupportArtifactRequirement {
    std::string name{};
    SupportArtifactStatus status = SupportArtifactStatus::present;
    std::string detail{};

    JsonMap toMap() const;
    bool operator==(const SupportArtifactRequirement&) const = default;
};

// The evidence that goes with an escalation, and whether it is complete enough to escalate.
struct QueueSupportHandoffPacket {
    std::string summary{};
    QueueRecoveryAction primaryAction = QueueRecoveryAction::none;
    // False until an inspection exists and lists no missing required file.
    bool readyToEscalate = false;
    std::vector<SupportArtifactRequirement> requiredArtifacts{};
    std::vector<std::string> handoffNotes{};

    JsonMap toMap() const;
    bool operator==(const QueueSupportHandoffPacket&) const = default;
};

class QueueSupportHandoffService {
public:
    // An empty inspection means the bundle has not been inspected yet. Guidance and checklist
    // should come from the same queue state, since the packet combines the action of one with the
    // notes of the other.
    static QueueSupportHandoffPacket build(const std::optional<SupportBundleInspection>& inspection,
                                           const QueueRecoveryChecklist& checklist,
                                           const QueueRecoveryGuidance& guidance);
};

// Texts the hand-off and the intake packets share.
namespace support_packet_text {
// Hand-off and intake both add these notes, and duplicates are recognised by their text. Sharing
// one constant keeps a note carried over from the hand-off from being listed twice.
inline constexpr std::string_view kRunInspectionNote =
    "Run support-bundle inspection before escalation so support receives verified tenant/store/device context.";
inline constexpr std::string_view kMissingFilesNote =
    "Export a fresh support bundle before escalation because required evidence files are missing.";
// "Missing files: a, b."
std::string missingFilesDetail(const std::vector<std::string>& names);
}  // namespace support_packet_text

}  // namespace pos
