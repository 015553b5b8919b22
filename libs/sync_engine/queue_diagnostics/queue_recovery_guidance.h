#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "sync_engine/queue_diagnostics/queue_reconciliation.h"

namespace pos {

enum class QueueRecoveryAction { none, retry, resolve, escalate };

std::string_view name(QueueRecoveryAction value);
// "QueueRecoveryAction.retry"
std::string toString(QueueRecoveryAction value);

// The one piece of advice for failed sync work, with its fixed reasons.
struct QueueRecoveryGuidance {
    QueueRecoveryAction primaryAction = QueueRecoveryAction::none;
    std::string summary{};
    std::vector<std::string> reasons{};
    // Failed tasks in task order.
    std::vector<std::string> failedTaskIds{};
    std::vector<std::string> retryCandidateTaskIds{};
    std::vector<std::string> resolveCandidateTaskIds{};
    bool escalationRequired = false;

    JsonMap toMap() const;
    bool operator==(const QueueRecoveryGuidance&) const = default;
};

// Turns a reconciliation report and the same tasks into advice: retry, manager resolution, escalation or nothing.
// Stateless; writes nothing.
class QueueRecoveryGuidanceService {
public:
    static QueueRecoveryGuidance build(const QueueReconciliationReport& report, const std::vector<SyncTask>& tasks,
                                       const Clock& clock);
};

}  // namespace pos
