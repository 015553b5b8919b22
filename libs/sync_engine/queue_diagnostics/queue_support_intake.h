#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/json.h"
#include "sync_engine/queue_diagnostics/queue_support_handoff.h"
#include "sync_engine/queue_diagnostics/support_bundle_inspection.h"

namespace pos {

enum class QueueSupportIntakeStatus { ready, actionRequired, blocked };
enum class QueueSupportIntakeAction { inspectBundle, proceedWithVerifiedBundle, regenerateBundle, escalateBoundaryMismatch };

std::string_view name(QueueSupportIntakeStatus value);
std::string_view name(QueueSupportIntakeAction value);
// "QueueSupportIntakeStatus.ready", "QueueSupportIntakeAction.inspectBundle"
std::string toString(QueueSupportIntakeStatus value);
std::string toString(QueueSupportIntakeAction value);
// Exact value names only; nullopt for anything else.
std::optional<QueueSupportIntakeStatus> queueSupportIntakeStatusFromName(std::string_view text);
std::optional<QueueSupportIntakeAction> queueSupportIntakeActionFromName(std::string_view text);

struct QueueSupportIntakeItem {
    std::string title{};
    std::string detail{};
    QueueSupportIntakeStatus status = QueueSupportIntakeStatus::ready;

    JsonMap toMap() const;
    // Throws FormatException for a missing key, a wrong type or an unknown status name.
    static QueueSupportIntakeItem fromMap(const JsonMap& map);
    bool operator==(const QueueSupportIntakeItem&) const = default;
};

// Tells whoever receives a support bundle whether it can be trusted and what to do next. Stored with the bundle's
// intake record and read back from it.
struct QueueSupportIntakePacket {
    std::string summary{};
    bool intakeReady = false;
    QueueSupportIntakeAction recommendedAction = QueueSupportIntakeAction::inspectBundle;
    std::string actionReason{};
    std::vector<QueueSupportIntakeItem> items{};
    std::vector<std::string> intakeNotes{};

    JsonMap toMap() const;
    // Missing items or notes read as empty; any other missing key, wrong type or unknown name throws
    // FormatException.
    static QueueSupportIntakePacket fromMap(const JsonMap& map);
    bool operator==(const QueueSupportIntakePacket&) const = default;
};

class QueueSupportIntakeService {
public:
    static QueueSupportIntakePacket build(const std::optional<SupportBundleInspection>& inspection,
                                          const QueueSupportHandoffPacket& handoff);
};

}  // namespace pos
