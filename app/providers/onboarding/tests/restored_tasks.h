#pragma once

#include <string>

#include "providers/controller_context.h"

namespace pos::test {

// Queues a task of the register's scope that a restored backup brought from another scope: failed, refused by the
// cloud for its scope and parked for manager review (already adopted once when `adopted`).
void enqueueRestoredTask(ControllerContext& context, const std::string& id, bool adopted);
// Queues a pending category change of the register's scope.
void enqueueCategoryChange(ControllerContext& context, const std::string& id);

}  // namespace pos::test
