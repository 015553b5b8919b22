#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support/state_error.h"
#include "test_support/temp_store.h"

namespace SQLite {
class Database;
}

// A freshly opened store with every outbox guard, and SQL builders for outbox rows that mirror each other:
// a syncing live task under kAttempt, its acknowledgement and its rejection.
namespace pos::test {

// Column name and SQL literal.
using SqlValues = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kAttempt = "lease_0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kOtherAttempt = "lease_fedcba9876543210fedcba9876543210";
inline constexpr std::string_view kCreatedAt = "2024-01-01T00:00:00.000Z";
inline constexpr std::string_view kClaimedAt = "2024-01-01T00:01:00.000Z";
inline constexpr std::string_view kExpiresAt = "2024-01-01T00:06:00.000Z";
inline constexpr std::string_view kSyncedAt = "2024-01-01T00:02:00.000Z";

// 'text' with inner quotes doubled.
std::string sqlText(std::string_view text);

// A pending live task "task_1" with its scope, key "task_1" and sequence 1; `values` replace or add columns.
std::string insertLiveTask(const SqlValues& values = {});
// The same task syncing under kAttempt, claimed at kClaimedAt until kExpiresAt.
std::string insertSyncingTask(const SqlValues& values = {});
// The successful acknowledgement of the syncing task.
std::string insertAcknowledgement(const SqlValues& values = {});
// The rejection of the syncing task, as a failed resolution with retry count 1.
std::string insertResolution(const SqlValues& values = {});

class GuardedStore {
public:
    GuardedStore();

    SQLite::Database& db();
    TempStore& fixture() { return _store; }
    void exec(const std::string& sql);
    long long count(const std::string& sql);
    // The database's refusal message, or "" when the statement ran, after the setup statements; everything is
    // undone afterwards.
    std::string refusalOf(const std::string& sql, const std::vector<std::string>& setup = {});
    // Same, keeping the effects when the statement ran.
    std::string runOrRefusal(const std::string& sql);
    // Drops every trigger and unique outbox index, so stored rows can break the rules as legacy files do.
    void dropGuards();
    // Drops every other trigger, to see one guard's refusal alone when several would refuse the statement.
    void keepOnlyTriggers(const std::vector<std::string_view>& kept);
    bool hasTrigger(std::string_view name);
    bool hasIndex(std::string_view name);

private:
    TempStore _store;
};

// A statement that breaks a rule after some setup, with the message the guard aborts it with ("" when allowed).
struct GuardCase {
    std::string name;
    std::vector<std::string> setup;
    std::string statement;
    std::string message;
};

void expectRefusals(GuardedStore& store, const std::vector<GuardCase>& cases);
// The cases on a fresh store where only the given guards (and the ledger's recording triggers) remain, for
// rules that other guards would refuse first.
void expectRefusalsAlone(const std::vector<std::string_view>& guards, const std::vector<GuardCase>& cases);

// Rows stored without guards, as an older file holds them, and the message the installer's pre-check gives.
struct PreCheckCase {
    std::string name;
    std::vector<std::string> rows;
    std::function<void(SQLite::Database&)> installer;
    std::string message;
};

// Each case on a fresh store whose guards are dropped first.
void expectPreCheckMessages(const std::vector<PreCheckCase>& cases);

}  // namespace pos::test
