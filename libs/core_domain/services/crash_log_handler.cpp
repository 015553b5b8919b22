/*
 * Builds one redacted crash entry in memory, moves an outgrown log aside, then appends the entry
 * and forces it to disk. A blank path, a log that cannot be opened or an exception along the way
 * ends the attempt without telling the caller.
 */
#include "core_domain/services/crash_log_handler.h"

#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "core_domain/services/crash_log_sanitizer.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

void writeSanitizedCrashEntry(const std::string& path, const std::string& message,
                              const std::optional<std::string>& stackTrace) {
    namespace fs = std::filesystem;
    try {
        if (text::isBlank(path)) return;
        std::string entry = "--- crash " + DateTime::nowUtc().toIso8601() + " ---\n";
        entry += sanitizeCrashMessage(text::trim(message)) + "\n";
        if (stackTrace) {
            const std::string trace = sanitizeCrashMessage(text::trim(*stackTrace));
            if (!trace.empty()) entry += trace + "\n";
        }
        entry += "\n";

        const fs::path logPath(path);
        if (logPath.has_parent_path()) fs::create_directories(logPath.parent_path());
        std::error_code ec;
        // The size is tested before the append, so a log of exactly 524,288 bytes still grows by
        // one entry. Only one older log is kept, since the previous ".old" is removed first.
        if (fs::exists(logPath) && fs::file_size(logPath) > kCrashLogRotateBytes) {
            const fs::path old(path + ".old");
            fs::remove(old);
            fs::rename(logPath, old);
        }
        std::FILE* file = std::fopen(path.c_str(), "ab");
        if (!file) return;
        std::fwrite(entry.data(), 1, entry.size(), file);
        std::fflush(file);
        // fsync sees only what the kernel holds, so the stdio buffer has to be flushed before it.
        fsync(fileno(file));
        std::fclose(file);
    } catch (...) {
        // The log must never disturb the caller.
    }
}

}  // namespace pos
