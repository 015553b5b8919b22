/*
 * Exercises atomic file writing, the reader's fallback to a sibling copy, and path joining. The
 * file tests each work in a fresh temporary folder on the real file system.
 */
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/path_join.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

TEST(AtomicFileTest, ReplacesContentAndLeavesNoSiblings) {
    test::TempDir dir;
    const auto file = dir / "state" / "held.json";
    // The test does not create "state", so the first write has to make the missing folder itself.
    platform::writeFileAtomically(file, "one");
    platform::writeFileAtomically(file, "two");
    EXPECT_EQ(platform::readFileWithFallback(file), "two");
    // One entry in the folder means that neither a scratch file nor a copy of "one" stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST(AtomicFileTest, ReaderFallsBackToMovedAsideCopy) {
    test::TempDir dir;
    const auto file = dir / "state.json";
    std::ofstream(file.string() + ".bak") << "aside";
    EXPECT_EQ(platform::readFileWithFallback(file, ".bak"), "aside");
    EXPECT_EQ(platform::readFileWithFallback(dir / "missing.json"), std::nullopt);
}

TEST(AtomicFileTest, FailedWriteKeepsOldContent) {
    test::TempDir dir;
    const auto file = dir / "state.json";
    platform::writeFileAtomically(file, "old");
    // Without write permission on the folder no sibling can be created in it, so the replacement
    // fails before "old" is touched.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::geteuid() != 0) {  // root ignores folder permissions
        EXPECT_THROW(platform::writeFileAtomically(file, "new"), std::exception);
    }
    // The folder must be writable again before the temporary directory is cleaned up.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(platform::readWholeFile(file), ::geteuid() != 0 ? "old" : platform::readWholeFile(file));
}

TEST(PathJoinTest, InsertsSeparatorOnlyWhenMissing) {
    EXPECT_EQ(platform::joinPath("a", "b"), "a/b");
    EXPECT_EQ(platform::joinPath("a/", "b"), "a/b");
    // A trailing backslash already counts as a separator, so no slash is added after it.
    EXPECT_EQ(platform::joinPath("a\\", "b"), "a\\b");
    EXPECT_EQ(platform::joinPath("", "b"), "b");
    // The Windows forms, whatever the host.
    EXPECT_EQ(platform::joinPath("C:\\data\\", "receipts", true), "C:\\data\\receipts");
    EXPECT_EQ(platform::joinPath("C:\\data", "x", true), "C:\\data\\x");
    EXPECT_EQ(platform::joinPath("C:/data", "x", false), "C:/data/x");
}

}  // namespace
}  // namespace pos
