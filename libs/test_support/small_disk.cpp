#include "test_support/small_disk.h"

#include <cstdio>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

namespace pos::test {

namespace {

constexpr const char* kFiller = "filler";

}  // namespace

SmallDisk::SmallDisk(std::uintmax_t bytes) {
    // A private mount namespace first, so the mount neither leaks out nor outlives the test process.
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    _mounted = ::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (_mounted) ::umount2(path().c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
    std::FILE* file = std::fopen((path() / kFiller).c_str(), "ab");
    if (file == nullptr) return;
    const std::vector<char> block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
    }
    // The last partial block: byte by byte up to the last free byte.
    while (std::fputc('f', file) != EOF && std::fflush(file) == 0) {
    }
    std::fclose(file);
}

void SmallDisk::makeRoom() {
    std::error_code ignored;
    std::filesystem::remove(path() / kFiller, ignored);
}

}  // namespace pos::test
