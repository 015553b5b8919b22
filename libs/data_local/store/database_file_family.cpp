#include "data_local/store/database_file_family.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace pos::database_files {

namespace fs = std::filesystem;

fs::path familyMember(const fs::path& path, std::string_view suffix) {
    return fs::path(path.native() + std::string(suffix));
}

void deleteFamily(const fs::path& path) {
    for (auto suffix = kFamilySuffixes.rbegin(); suffix != kFamilySuffixes.rend(); ++suffix) {
        const fs::path member = familyMember(path, *suffix);
        if (fs::exists(fs::symlink_status(member))) fs::remove(member);
    }
}

void deleteFamilyQuietly(const fs::path& path) noexcept {
    for (auto suffix = kFamilySuffixes.rbegin(); suffix != kFamilySuffixes.rend(); ++suffix) {
        std::error_code ignored;
        fs::remove(familyMember(path, *suffix), ignored);
    }
}

std::optional<std::string> quickCheck(SQLite::Database& db) {
    SQLite::Statement query(db, "PRAGMA quick_check;");
    if (!query.executeStep()) return std::nullopt;
    const SQLite::Column value = query.getColumn(0);
    if (value.isNull()) return std::nullopt;
    return value.getString();
}

bool isHealthyDatabase(const fs::path& path) {
    try {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return false;
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        return quickCheck(db) == "ok";
    } catch (...) {
        return false;
    }
}

void rollBackQuietly(SQLite::Database& db) noexcept {
    try {
        db.exec("ROLLBACK;");
    } catch (...) {
    }
}

void vacuumInto(SQLite::Database& db, const fs::path& target) {
    SQLite::Statement copy(db, "VACUUM INTO ?;");
    copy.bind(1, target.string());
    copy.exec();
}

}  // namespace pos::database_files
