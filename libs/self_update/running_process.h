#pragma once

#include <cstdint>
#include <filesystem>

// Which programs run, as the program and the hand-off program both need to know (Linux: read from /proc).
namespace pos {

// The process is alive and runs the executable at this resolved path (its /proc link names it exactly).
bool processRunsExecutable(std::int64_t pid, const std::filesystem::path& executable);
// Some live process runs the executable at this resolved path.
bool anyProcessRunsExecutable(const std::filesystem::path& executable);

}  // namespace pos
