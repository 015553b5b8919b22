/*
 * Repoints the image paths of products to the given image folder wherever that folder holds a file
 * of the same name. Candidate rows are read first and then updated in one transaction, so either
 * all changes land or none, and the number of changed rows is returned. Both public methods share
 * this routine and differ only in the connection: one opens the database at a path, the other uses
 * the store's own.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/store/database_file_family.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/path_join.h"

namespace pos {

namespace fs = std::filesystem;

int SqliteLocalStore::_rewriteManagedProductImagePaths(SQLite::Database& db, const std::string& productImageDirectory) {
    std::error_code ec;
    if (!_tableExistsOnDatabase(db, "products") || !fs::is_directory(productImageDirectory, ec)) return 0;
    // Collected up front so that the reading statement is closed before the transaction starts
    // changing the same table.
    std::vector<std::pair<std::string, std::string>> rows;
    {
        SQLite::Statement read(db, "SELECT id, image_url FROM products WHERE image_url IS NOT NULL AND TRIM(image_url) <> ''");
        while (read.executeStep()) {
            if (read.getColumn(0).isNull()) continue;
            rows.emplace_back(read.getColumn(0).getString(), read.getColumn(1).getString());
        }
    }
    // Made absolute so that the stored paths do not depend on the working directory.
    const std::string folder = fs::absolute(fs::path(productImageDirectory)).lexically_normal().string();
    int total = 0;
    // Takes the write lock at once. SQLite refuses a BEGIN inside a transaction, so the connection
    // must not have one open.
    db.exec("BEGIN IMMEDIATE;");
    try {
        SQLite::Statement update(db, "UPDATE products SET image_url = ? WHERE id = ? AND image_url = ?");
        for (const auto& [id, stored] : rows) {
            const std::string url = text::trim(stored);
            if (id.empty() || url.empty()) continue;
            const std::string slashed = backup_files::forwardSlashes(url);
            // With no "/" the search gives npos, and npos + 1 is 0, so a bare name is kept whole;
            // "old/images/a.png" gives "a.png".
            const std::string fileName = slashed.substr(slashed.find_last_of('/') + 1);
            if (fileName.empty() || fileName == "." || fileName == "..") continue;
            const std::string candidate = platform::joinPath(folder, fileName);
            // A row without a matching file keeps its value, web addresses included.
            if (!fs::is_regular_file(candidate, ec)) continue;
            if (backup_files::comparablePath(url) == backup_files::comparablePath(candidate)) continue;
            update.bind(1, candidate);
            update.bind(2, id);
            update.bind(3, url);
            total += update.exec();
            update.reset();
        }
        db.exec("COMMIT;");
    } catch (...) {
        database_files::rollBackQuietly(db);
        throw;
    }
    return total;
}

int SqliteLocalStore::rewriteManagedProductImagePathsAtPath(const fs::path& databasePath,
                                                            const std::string& productImageDirectory) {
    SQLite::Database db(databasePath.string(), SQLite::OPEN_READWRITE);
    return _rewriteManagedProductImagePaths(db, productImageDirectory);
}

int SqliteLocalStore::rewriteManagedProductImagePaths(const std::string& productImageDirectory) {
    return _rewriteManagedProductImagePaths(connection(), productImageDirectory);
}

}  // namespace pos
