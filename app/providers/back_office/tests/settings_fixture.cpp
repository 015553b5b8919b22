/*
 * Puts an owner in session before each test body and gives the tests shortcuts to change the
 * session or the settings and to read the sync queue and audit log that a command leaves behind.
 */
#include "providers/back_office/tests/settings_fixture.h"

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/sign_in/sign_in.h"

namespace pos::test {

SettingsTest::SettingsTest() {
    f.addStaff("owner_settings", UserRole::owner, "1357", std::nullopt, "Adjoa");
    f.signInWith("1357");
}

std::vector<SyncTask> SettingsTest::tasksOf(const std::string& entityType) {
    std::vector<SyncTask> tasks = f.internals().store->getAllSyncTasks();
    std::erase_if(tasks, [&](const SyncTask& task) { return task.entityType != entityType; });
    return tasks;
}

void SettingsTest::signInCashier() {
    // The owner's session ends first; the cashier then stays signed in for the rest of the test.
    f.controller().signIn().logout();
    f.addStaff("cashier_settings", UserRole::cashier, "2468", std::nullopt, "Kwame");
    f.signInWith("2468");
}

void SettingsTest::becomeLanClient() {
    office().adoptRestoredSystemSettings(settings().copyWith({.lanSyncEnabled = true,
                                                              .lanSyncRole = LanSyncRole::client,
                                                              .lanHost = std::string("192.168.1.20"),
                                                              .lanPort = 8787}));
}

JsonMap SettingsTest::lastAuditDetails(const std::string& eventType) {
    const auto events = f.auditEventsOf(eventType);
    // A missing event, or one without details, gives an empty map, so a caller's comparison fails
    // instead of reading through nothing.
    if (events.empty() || !events.front().detailJson) return JsonMap();
    return json::parse(*events.front().detailJson);
}

}  // namespace pos::test
