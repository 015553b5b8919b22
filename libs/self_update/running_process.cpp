/*
 * Answers from /proc whether a process is alive and which executable it runs. The scan of every
 * process passes each numeric entry to the single-process check, which rules out dead and zombie
 * processes before it compares the exe link.
 */
#include "self_update/running_process.h"

#include <fstream>
#include <string>

namespace pos {

namespace fs = std::filesystem;

namespace {

// Alive and not a zombie.
bool processAlive(std::int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The command name stands in parentheses and may itself hold ')' or spaces, so the last ')'
    // ends it: in "7 (a) b) S 1" the state S is two characters further on.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

bool processRunsExecutable(std::int64_t pid, const fs::path& executable) {
    if (pid <= 0 || !processAlive(pid)) return false;
    std::error_code error;
    const fs::path running = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && running.generic_string() == executable.generic_string();
}

bool anyProcessRunsExecutable(const fs::path& executable) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // At most 18 digits fit a 64-bit integer, so stoll below cannot throw.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 18) continue;
        if (processRunsExecutable(std::stoll(name), executable)) return true;
    }
    return false;
}

}  // namespace pos
