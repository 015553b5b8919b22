#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core_domain/json.h"

namespace SQLite {
class Database;
}

// Backup sets for the backup and restore suites: tampering with a copy and sealing its sidecar again.
namespace pos::test {

// Opens the backup read-write, runs the change, and rewrites the sidecar's size and checksum to match the new
// file (and applies `manifestChange` to the sidecar's map first), so only what the test changed differs.
void changeBackup(const std::filesystem::path& backupPath, const std::function<void(SQLite::Database&)>& change,
                  const std::function<void(JsonMap&)>& manifestChange = {});
// Runs the change with every trigger of the table dropped, then puts them back as they were.
void withTriggersOff(SQLite::Database& db, const std::string& table, const std::function<void()>& change);
// Standard output of a program run with the arguments (no shell), trimmed; "" when it cannot start.
std::string programOutput(const std::string& program, const std::vector<std::string>& arguments);
// Writes `bytes` bytes of the given character.
void writeFileOfSize(const std::filesystem::path& path, std::size_t bytes, char fill = 'x');
// The sidecar's JSON as stored.
JsonMap readSidecar(const std::filesystem::path& backupPath);
void writeSidecar(const std::filesystem::path& backupPath, const JsonMap& manifest);

}  // namespace pos::test
