/*
 * Lets tests alter a finished backup and its JSON sidecar together, so that a restore check meets
 * the intended change and not a stale checksum. changeBackup edits the database, then reads,
 * updates and rewrites the sidecar; withTriggersOff can be used inside its callback for rows that
 * triggers guard. The remaining helpers run a program and create filler files.
 */
#include "test_support/backup_sets.h"

#include <fstream>
#include <utility>

#include <QProcess>
#include <QStringList>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/backup/backup_files.h"
#include "platform/atomic_file.h"
#include "platform/file_digest.h"

namespace pos::test {

namespace fs = std::filesystem;

JsonMap readSidecar(const fs::path& backupPath) {
    return json::parse(platform::readWholeFile(backup_files::manifestPathFor(backupPath)).value_or(""));
}

void writeSidecar(const fs::path& backupPath, const JsonMap& manifest) {
    // The temporary stream is closed at the end of the statement, so the sidecar is complete on
    // disk when the function returns.
    std::ofstream(backup_files::manifestPathFor(backupPath), std::ios::binary | std::ios::trunc)
        << json::indented(manifest);
}

void changeBackup(const fs::path& backupPath, const std::function<void(SQLite::Database&)>& change,
                  const std::function<void(JsonMap&)>& manifestChange) {
    {
        // The inner scope closes the database before the file is measured and hashed below.
        SQLite::Database db(backupPath.string(), SQLite::OPEN_READWRITE);
        change(db);
    }
    JsonMap manifest = readSidecar(backupPath);
    // Runs before the size and checksum are set, so values it gives those two keys are
    // overwritten. The test for an empty function is needed because calling one throws.
    if (manifestChange) manifestChange(manifest);
    manifest["fileSizeBytes"] = static_cast<std::int64_t>(fs::file_size(backupPath));
    manifest["sha256"] = platform::sha256FileHex(backupPath);
    writeSidecar(backupPath, manifest);
}

void withTriggersOff(SQLite::Database& db, const std::string& table, const std::function<void()>& change) {
    // Names and SQL are collected first, because a dropped trigger disappears from sqlite_master
    // and could not be recreated from there.
    std::vector<std::pair<std::string, std::string>> triggers;
    {
        SQLite::Statement query(db, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?");
        query.bind(1, table);
        while (query.executeStep()) triggers.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString());
    }
    for (const auto& trigger : triggers) db.exec("DROP TRIGGER \"" + trigger.first + "\"");
    change();
    for (const auto& trigger : triggers) db.exec(trigger.second);
}

std::string programOutput(const std::string& program, const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    QProcess process;
    process.start(QString::fromStdString(program), list);
    // Allows 10 seconds to start and 120 seconds to finish; running out of either also yields "".
    if (!process.waitForStarted(10'000) || !process.waitForFinished(120'000)) return "";
    return text::trim(process.readAllStandardOutput().toStdString());
}

void writeFileOfSize(const fs::path& path, std::size_t bytes, char fill) {
    // An ofstream does not create missing directories, so the parent has to exist before the file
    // is opened.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(bytes, fill);
}

}  // namespace pos::test
