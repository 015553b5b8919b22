/*
 * Checks which drive a backup is sent to and that file and stream digests match the in-memory
 * hash. The drive tests combine a made-up volume list with real folders, because writability is
 * asked of the file system while the other properties come from the list.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core_domain/crypto.h"
#include "platform/file_digest.h"
#include "platform/removable_volumes.h"
#include "test_support/temp_dir.h"

namespace pos::platform {
namespace {

namespace fs = std::filesystem;

// Returns the list it was given, so a case decides both the volumes and their order.
class ListedVolumes final : public VolumeProbe {
public:
    explicit ListedVolumes(std::vector<MountedVolume> volumes) : _volumes(std::move(volumes)) {}
    std::vector<MountedVolume> mountedVolumes() const override { return _volumes; }

private:
    std::vector<MountedVolume> _volumes;
};

// Lays out a user's media folder with one writable drive folder and one whose write permission is
// removed.
class RemovableRoot : public ::testing::Test {
protected:
    RemovableRoot() {
        fs::create_directories(_dir / "media" / "ama" / "USB STICK");
        fs::create_directories(_dir / "media" / "ama" / "LOCKED");
        ::chmod((_dir / "media" / "ama" / "LOCKED").c_str(), 0555);
    }
    // This body runs before _dir is destroyed, so the locked folder is writable again when the
    // temporary tree is removed.
    ~RemovableRoot() override { ::chmod((_dir / "media" / "ama" / "LOCKED").c_str(), 0755); }

    std::string under(const std::string& name) const { return (_dir / "media" / "ama" / name).string(); }
    std::vector<std::string> mediaFolders() const { return {(_dir / "media" / "ama").string() + "/"}; }

    test::TempDir _dir;
};

TEST_F(RemovableRoot, TheFirstReadyWritableLocalDriveOfTheUserIsTaken) {
    const MountedVolume system{.rootPath = "/", .fileSystemType = "ext4"};
    const MountedVolume stick{.rootPath = under("USB STICK"), .fileSystemType = "vfat"};
    // The refused variants below reuse the stick's path, which is writable, so a refusal can come
    // only from the one property that differs.
    const MountedVolume readOnly{.rootPath = under("USB STICK"), .fileSystemType = "vfat", .isReadOnly = true};
    const MountedVolume share{.rootPath = under("USB STICK"), .fileSystemType = "cifs"};
    const MountedVolume notReady{.rootPath = under("USB STICK"), .fileSystemType = "vfat", .isReady = false};
    const MountedVolume locked{.rootPath = under("LOCKED"), .fileSystemType = "vfat"};
    struct Case {
        const char* name;
        std::vector<MountedVolume> volumes;
        std::optional<std::string> root;
    };
    // Permission bits do not stop root, so the expected root of the last case is taken from what
    // this process can really do.
    const bool lockedIsWritable = ::access(under("LOCKED").c_str(), W_OK) == 0;  // true when run as root
    const std::vector<Case> cases = {
        {"removable", {system, stick}, under("USB STICK")},
        {"none", {system}, std::nullopt},
        {"read-only", {readOnly}, std::nullopt},
        {"network", {share}, std::nullopt},
        {"not ready", {notReady}, std::nullopt},
        {"unwritable, then removable", {locked, stick}, lockedIsWritable ? under("LOCKED") : under("USB STICK")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveRemovableRoot(std::nullopt, ListedVolumes(c.volumes), mediaFolders()), c.root) << c.name;
    }
}

TEST_F(RemovableRoot, AConfiguredRootIsUsedWithoutProbing) {
    // The outer blanks go and the inner one stays; with no volumes listed, the result can come
    // only from the configuration.
    EXPECT_EQ(resolveRemovableRoot("  /srv/backup drive  ", ListedVolumes({}), mediaFolders()), "/srv/backup drive");
    // A blank setting counts as none, so the search runs and finds nothing in the empty list.
    EXPECT_EQ(resolveRemovableRoot("   ", ListedVolumes({}), mediaFolders()), std::nullopt);
}

TEST(FileDigest, StreamsTheWholeFile) {
    test::TempDir dir;
    const std::string content(200'000, 'k');
    std::ofstream(dir / "f.bin", std::ios::binary) << content;
    EXPECT_EQ(sha256FileHex(dir / "f.bin"), crypto::sha256Hex(content));
    EXPECT_THROW(sha256FileHex(dir / "missing.bin"), fs::filesystem_error);
}

TEST(FileDigest, AStreamFedInUnevenPiecesHashesTheWhole) {
    std::string content(150'001, '\0');
    // The pattern repeats only every 251 bytes, so a piece that is lost, repeated or misplaced
    // changes the hash.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    Sha256Stream digest;
    // Pieces grow as 1, 4, 13, 40 and so on; after eleven of them 132,854 bytes are fed, and the
    // next, 265,720, is capped to the remaining 17,147.
    for (std::size_t at = 0, piece = 1; at < content.size(); at += piece, piece = piece * 3 + 1) {
        digest.add(content.data() + at, std::min(piece, content.size() - at));
    }
    EXPECT_EQ(digest.hexDigest(), crypto::sha256Hex(content));
    EXPECT_EQ(Sha256Stream().hexDigest(), crypto::sha256Hex(""));
}

}  // namespace
}  // namespace pos::platform
