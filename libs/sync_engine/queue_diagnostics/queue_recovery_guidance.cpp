/*
 * Picks one recovery action for the failed part of the sync queue. The failed tasks are first
 * filtered out in queue order, then three findings of the report and two measures of the failed
 * tasks (age and retry count) are weighed in a fixed priority: escalate, then resolve, then retry.
 * Reasons pile up along the way, while action and summary are set once, in the branch that wins.
 * With no failed task the result keeps its defaults, whatever the report contains.
 */
#include "sync_engine/queue_diagnostics/queue_recovery_guidance.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace pos {
namespace {

// 24 hours in microseconds: 86,400 seconds times 1,000,000. It matches the unit of
// microsecondsSinceEpoch().
constexpr std::int64_t kStaleFailedWorkMicros = 86'400'000'000;
// Compared with a strict greater-than, so two retries still lead to retry and the third opens
// resolution.
constexpr std::int64_t kResolveAfterRetries = 2;

}  // namespace

std::string_view name(QueueRecoveryAction value) {
    switch (value) {
        case QueueRecoveryAction::none: return "none";
        case QueueRecoveryAction::retry: return "retry";
        case QueueRecoveryAction::resolve: return "resolve";
        case QueueRecoveryAction::escalate: return "escalate";
    }
    // Reached only by a value outside the enumerators.
    return "none";
}

std::string toString(QueueRecoveryAction value) { return "QueueRecoveryAction." + std::string(name(value)); }

JsonMap QueueRecoveryGuidance::toMap() const {
    JsonMap map = JsonMap::object();
    map["primaryAction"] = std::string(name(primaryAction));
    map["summary"] = summary;
    map["reasons"] = reasons;
    map["failedTaskIds"] = failedTaskIds;
    map["retryCandidateTaskIds"] = retryCandidateTaskIds;
    map["resolveCandidateTaskIds"] = resolveCandidateTaskIds;
    map["escalationRequired"] = escalationRequired;
    return map;
}

QueueRecoveryGuidance QueueRecoveryGuidanceService::build(const QueueReconciliationReport& report,
                                                          const std::vector<SyncTask>& tasks, const Clock& clock) {
    std::vector<SyncTask> failed;
    // The order matters beyond display: the first failed task found here is the one whose age
    // decides staleness below.
    for (auto& task : queueTasksInOrder(tasks)) {
        if (task.state == SyncState::failed) failed.push_back(std::move(task));
    }
    QueueRecoveryGuidance guidance;
    if (failed.empty()) {
        guidance.summary = "No failed sync work needs recovery action.";
        return guidance;
    }
    for (const auto& task : failed) guidance.failedTaskIds.push_back(task.id);
    const bool drift = !report.boundaryViolations.empty();
    const bool gaps = report.sequenceGapCount > 0;
    const bool conflicts = !report.entityConflicts.empty();
    if (drift) guidance.reasons.emplace_back("Queue boundary drift is present and requires escalation.");
    if (gaps) guidance.reasons.emplace_back("Queue sequence gaps are present and require escalation.");
    if (conflicts) {
        guidance.reasons.emplace_back("Multiple queued mutations target the same entity and need careful review.");
    }
    // Age counts from the creation of the first failed task, not from its last attempt, and
    // exactly 24 hours is already stale. front() is valid because the empty case has returned.
    const bool stale = clock.nowUtc().microsecondsSinceEpoch() - failed.front().createdAt.microsecondsSinceEpoch() >=
                       kStaleFailedWorkMicros;
    // One task is enough: retry counts 0, 0 and 3 give 3, which can make all three tasks resolve
    // candidates.
    std::int64_t highestFailedRetries = 0;
    for (const auto& task : failed) highestFailedRetries = std::max(highestFailedRetries, task.retryCount);

    // Tested first so that structural damage or age overrides any retry count. Both candidate
    // lists stay empty here. Entity conflicts alone do not escalate, they only rule out the
    // resolve branch.
    if (drift || gaps || stale) {
        if (stale) guidance.reasons.emplace_back("Failed sync work has been stale for at least 24 hours.");
        guidance.primaryAction = QueueRecoveryAction::escalate;
        guidance.summary = "Escalate this sync queue before retrying or resolving tasks.";
        guidance.escalationRequired = true;
    } else if (highestFailedRetries > kResolveAfterRetries && !conflicts) {
        guidance.reasons.emplace_back("Failed tasks have already retried multiple times without structural drift.");
        guidance.primaryAction = QueueRecoveryAction::resolve;
        guidance.summary = "Manager review can resolve these failed tasks if backend state is already confirmed.";
        guidance.resolveCandidateTaskIds = guidance.failedTaskIds;
    } else {
        guidance.reasons.emplace_back("The queue is structurally consistent and should be retried first.");
        guidance.primaryAction = QueueRecoveryAction::retry;
        guidance.summary = "Retry failed sync work before using queue resolution.";
        guidance.retryCandidateTaskIds = guidance.failedTaskIds;
    }
    return guidance;
}

}  // namespace pos
