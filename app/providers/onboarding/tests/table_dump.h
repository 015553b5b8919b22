#pragma once

#include <filesystem>
#include <string>

namespace pos::test {

// Every row of every table of the database, as text in table and row order, for comparing a store before and
// after a refused command.
std::string dumpTables(const std::filesystem::path& databasePath);

}  // namespace pos::test
