#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_domain/entities/sync_task.h"
#include "providers/back_office/back_office.h"
#include "tests/controller_fixture.h"

namespace pos::test {

// A controller on a temporary store with the owner signed in, for the back office's settings commands.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest();

    BackOffice& office() { return f.controller().backOffice(); }
    const SystemSettings& settings() { return office().systemSettings(); }
    const std::string& status() { return f.controller().statusMessage(); }
    // Queued sync tasks of one entity type, in queue order.
    std::vector<SyncTask> tasksOf(const std::string& entityType);
    // Signs the owner out and a cashier (no Settings permission) in.
    void signInCashier();
    // The current settings as a LAN client of a Main register would hold them.
    void becomeLanClient();
    // The detail JSON of the newest audit event of the type.
    JsonMap lastAuditDetails(const std::string& eventType);

    ControllerFixture f;
};

}  // namespace pos::test
