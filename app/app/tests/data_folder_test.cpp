/*
 * Checks how the data folder is chosen from an optional setting and a base folder.
 */
#include "app/data_folder.h"

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(DataFolder, UsesTheConfiguredFolderUnlessItIsBlank) {
    const std::filesystem::path base = "/home/ama/.local/share";
    const std::filesystem::path fallback = base / "NelbarPOS" / "production" / "data";
    // The outer blanks go, while the one inside the path stays.
    EXPECT_EQ(resolveDataFolder(std::string("  /srv/pos data  "), base), std::filesystem::path("/srv/pos data"));
    EXPECT_EQ(resolveDataFolder(std::string(" \t "), base), fallback);
    EXPECT_EQ(resolveDataFolder(std::nullopt, base), fallback);
}

}  // namespace
}  // namespace pos
