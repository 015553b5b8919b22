#pragma once

#include <vector>

#include <QString>

#include "core_domain/entities/sync_task.h"

class QWidget;

namespace pos {

// Outbox tasks in words a manager reads (chosen and ordered by the page), each with its state and a button that
// copies its reference; an empty state without tasks. Nothing here changes a task. A waiting task reads in the tone
// the sync posture gives waiting work on this register (`waitingForConnection`: neutral, nothing is wrong).
QWidget* syncQueuePreview(const std::vector<SyncTask>& tasks, const QString& emptyTitle, const QString& emptyMessage,
                          bool waitingForConnection, QWidget* parent = nullptr);

// Stands in a queue area while the outbox is read beside the screen ("Reading the sync queue…", with a spinner), or
// says that the read failed.
QWidget* syncQueueReading(bool failed = false, QWidget* parent = nullptr);

// The detail line of one task: "Saved <date>", "Retry <n>", "Manager review", the masked error, joined by " • ".
QString syncTaskDetail(const SyncTask& task);
// "<entity> saved", "<entity> updated" or "<entity> removed".
QString syncTaskTitle(const SyncTask& task);

}  // namespace pos
