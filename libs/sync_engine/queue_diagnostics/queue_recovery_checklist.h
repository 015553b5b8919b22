#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/json.h"
#include "sync_engine/queue_diagnostics/queue_reconciliation.h"
#include "sync_engine/queue_diagnostics/queue_recovery_guidance.h"

namespace pos {

enum class QueueRecoveryChecklistStatus { info, warning, actionRequired };

std::string_view name(QueueRecoveryChecklistStatus value);
// "QueueRecoveryChecklistStatus.info"
std::string toString(QueueRecoveryChecklistStatus value);

// The variable texts of the recovery documents.
struct QueueRecoveryTerms {
    static std::string boundaryWarningDetail(std::int64_t count);
    static std::string sequenceGapDetail(const std::vector<std::int64_t>& numbers);
    static std::string retryDetail(std::int64_t count);
    static std::string resolveDetail(std::int64_t count);
    static std::string handoffReadySummary(std::string_view summary);
    static std::string handoffBlockedSummary(std::string_view summary);
    static std::string pendingInspectionSummary(std::string_view summary);
};

// Adds the trimmed note unless it is empty or already listed.
void addDistinctNote(std::vector<std::string>& notes, std::string_view note);

struct QueueRecoveryChecklistItem {
    std::string title{};
    std::string detail{};
    QueueRecoveryChecklistStatus status = QueueRecoveryChecklistStatus::info;

    JsonMap toMap() const;
    bool operator==(const QueueRecoveryChecklistItem&) const = default;
};

// The manager's ordered recovery steps, with notes for the support hand-off.
struct QueueRecoveryChecklist {
    std::string summary{};
    QueueRecoveryAction primaryAction = QueueRecoveryAction::none;
    std::vector<QueueRecoveryChecklistItem> items{};
    std::vector<std::string> handoffNotes{};

    JsonMap toMap() const;
    bool operator==(const QueueRecoveryChecklist&) const = default;
};

class QueueRecoveryChecklistService {
public:
    // bundleWarnings: the latest inspection's boundary warnings, empty without an inspection.
    static QueueRecoveryChecklist build(const QueueRecoveryGuidance& guidance, const QueueReconciliationReport& report,
                                        const std::vector<std::string>& bundleWarnings);
};

}  // namespace pos
