/*
 * Checks what happens to queued sync tasks when their table is sanitised, both directly and as
 * part of a backup export. The direct tests build an old-style table by hand, run
 * _sanitizeRestoredSyncTasks on it and compare rows as joined text. The export tests queue tasks
 * in a real store, export it and open the resulting file to see what was kept.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/state_error.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_dir.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// A sync_tasks table as an older program left it: none of the review columns yet, and one integrity trigger.
class OlderOutbox : public ::testing::Test {
protected:
    // _dir is declared before _db because the database lies inside it; destruction runs the other
    // way, so the connection closes before the folder goes.
    OlderOutbox() : _db((_dir / "older.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
        _db.exec(
            "CREATE TABLE sync_tasks (id TEXT PRIMARY KEY, entity_type TEXT, payload_json TEXT, state TEXT, "
            "retry_count INTEGER NOT NULL DEFAULT 0, next_attempt_at TEXT, last_error TEXT, created_at TEXT)");
        // Works as a marker: both tests look for it afterwards, so sanitising that drops triggers
        // for its updates must put them back.
        _db.exec(
            "CREATE TRIGGER trg_no_blank_state BEFORE UPDATE ON sync_tasks WHEN NEW.state = '' "
            "BEGIN SELECT RAISE(ABORT, 'blank state'); END");
    }

    // Each task starts with 2 retries, a next attempt at 10:00 and the error "timeout", so a
    // change in any of them shows in row().
    void addTask(const std::string& id, const std::string& state, const std::string& payload,
                 const std::string& entityType = "sale") {
        SQLite::Statement insert(_db,
                                 "INSERT INTO sync_tasks (id, entity_type, payload_json, state, retry_count, "
                                 "next_attempt_at, last_error) VALUES (?, ?, ?, ?, 2, '2024-03-01T10:00:00.000Z', "
                                 "'timeout')");
        insert.bind(1, id);
        insert.bind(2, entityType);
        insert.bind(3, payload);
        insert.bind(4, state);
        insert.exec();
    }

    // Joins the columns into one line so a whole task compares at once. The table is created
    // without requires_manager_review and device_id, so this works only after sanitising has run
    // and added them.
    std::string row(const std::string& id) {
        SQLite::Statement query(_db,
                                "SELECT state, retry_count, IFNULL(next_attempt_at, 'NULL'), IFNULL(last_error, "
                                "'NULL'), payload_json, requires_manager_review, IFNULL(device_id, 'NULL') FROM "
                                "sync_tasks WHERE id = ?");
        query.bind(1, id);
        if (!query.executeStep()) return "absent";
        std::string out;
        for (int i = 0; i < 7; ++i) out += (i ? " | " : "") + query.getColumn(i).getString();
        return out;
    }

    test::TempDir _dir;
    SQLite::Database _db;
};

TEST_F(OlderOutbox, EveryTaskWaitsForReviewWithItsSourceRegister) {
    addTask("a-pending", "pending", R"({"id":"s1","deviceId":"till-2","total":5})");
    addTask("b-syncing", "syncing", R"({"restoredFromDeviceId":"till-1","id":"s2"})");
    addTask("c-failed", "failed", R"({"deviceId":"till-3"})");
    addTask("d-conflict", "conflict", R"({"deviceId":"till-4"})");
    addTask("e-terminal", "pending", R"({"deviceId":"till-5"})", "terminalProfile");

    SqliteLocalStore::_sanitizeRestoredSyncTasks(_db);

    // Pending loses its schedule and error. Syncing was cut off mid-attempt, so it becomes failed
    // and its retries go from 2 to 3. Failed keeps everything, and conflict loses only its
    // schedule. In the payload deviceId gives way to restoredFromDeviceId, placed last, while one
    // already present is kept; terminalProfile tasks are deleted.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a-pending", R"(pending | 2 | NULL | NULL | {"id":"s1","total":5,"restoredFromDeviceId":"till-2"} | 1 | NULL)"},
        {"b-syncing",
         R"(failed | 3 | NULL | Interrupted sync attempt requires manager review after restore | )"
         R"({"restoredFromDeviceId":"till-1","id":"s2"} | 1 | NULL)"},
        {"c-failed", R"(failed | 2 | 2024-03-01T10:00:00.000Z | timeout | {"restoredFromDeviceId":"till-3"} | 1 | NULL)"},
        {"d-conflict", R"(conflict | 2 | NULL | timeout | {"restoredFromDeviceId":"till-4"} | 1 | NULL)"},
        {"e-terminal", "absent"},
    };
    for (const auto& [id, shape] : expected) EXPECT_EQ(row(id), shape) << id;
    EXPECT_EQ(_db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'trg_no_blank_state'").getInt(), 1);
}

TEST_F(OlderOutbox, ARefusedTaskLeavesTheTableAsItWas) {
    addTask("a-pending", "pending", R"({"deviceId":"till-2"})");
    // The valid task sorts before the refused one, so an update made ahead of the refusal would
    // show up in the first row.
    addTask("b-synced", "synced", R"({"deviceId":"till-2"})");
    EXPECT_EQ(test::stateErrorOf([&] { SqliteLocalStore::_sanitizeRestoredSyncTasks(_db); }),
              "Restored sync task b-synced has unsupported state synced");
    // Schedule, error and payload are the original ones. The review column exists with 0, so the
    // added columns outlast the refusal while the row changes do not.
    EXPECT_EQ(row("a-pending"), R"(pending | 2 | 2024-03-01T10:00:00.000Z | timeout | {"deviceId":"till-2"} | 0 | NULL)");
    EXPECT_EQ(_db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'").getInt(), 1);
}

TEST(BackupExportCounts, TerminalProfileTasksLeaveTheCopyButStayCounted) {
    test::TempStore fixture;
    SyncTask sale = test::pendingSyncTask("task-sale", 1);
    SyncTask terminal = test::pendingSyncTask("task-terminal", 2);
    terminal.entityType = "terminalProfile";
    terminal.entityId = "d1";
    fixture.store().enqueue(sale);
    fixture.store().enqueue(terminal);

    const fs::path backup = fixture.store().exportBackup(fixture.dir() / "exports");

    // The manifest counts both queued tasks, while the copy below holds one; the two numbers
    // differ on purpose and must not be reconciled.
    EXPECT_EQ(SqliteLocalStore::readBackupManifest(backup)->syncTaskCount, 2);
    SQLite::Database copy(backup.string(), SQLite::OPEN_READONLY);
    // group_concat lists the ids that are left, so this checks which task stayed as well as how
    // many.
    EXPECT_EQ(copy.execAndGet("SELECT group_concat(id) FROM sync_tasks").getString(), "task-sale");
}

TEST(BackupExportCounts, ACopyThatLostMuchInSanitisingIsCompacted) {
    test::TempStore fixture;
    // 400 payloads of more than 2000 characters each come to over 800,000 characters, all deleted
    // from the copy since each task is a terminalProfile.
    for (int i = 0; i < 400; ++i) {
        SyncTask terminal = test::pendingSyncTask("task-terminal-" + std::to_string(i), i + 1);
        terminal.entityType = "terminalProfile";
        terminal.entityId = "d1";
        terminal.payloadJson = R"({"id":"d1","note":")" + std::string(2000, 'n') + R"("})";
        fixture.store().enqueue(terminal);
    }
    const fs::path backup = fixture.store().exportBackup(fixture.dir() / "exports");
    SQLite::Database copy(backup.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM sync_tasks").getInt(), 0);
    // Deleting rows in SQLite normally leaves their pages on the freelist and the file at its old
    // size; a count of 0 shows that the space was given back.
    EXPECT_EQ(copy.execAndGet("PRAGMA freelist_count").getInt(), 0);
    // No work file may remain beside the finished backup.
    EXPECT_FALSE(fs::exists(backup.string() + ".partial"));
}

}  // namespace
}  // namespace pos
