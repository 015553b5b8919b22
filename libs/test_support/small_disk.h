#pragma once

#include <cstdint>
#include <filesystem>

#include "test_support/temp_dir.h"

namespace pos::test {

// A real small file system for tests of a full disk: a tmpfs of the given size over a fresh temporary folder, in a
// mount namespace of this process's own so nothing outside sees it. Mounting needs the right to; where it is
// refused, mounted() is false and the test skips.
class SmallDisk {
public:
    explicit SmallDisk(std::uintmax_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return _mounted; }
    const std::filesystem::path& path() const { return _dir.path(); }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return _dir / child; }
    // Takes every free byte with a filler file, as other programs filling the disk would.
    void fill();
    // Deletes the filler file.
    void makeRoom();

private:
    TempDir _dir;
    bool _mounted = false;
};

}  // namespace pos::test
